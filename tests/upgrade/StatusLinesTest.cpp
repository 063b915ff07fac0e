#include "upgrade/StatusLines.h"

#include <gtest/gtest.h>

#include "core/StepOutcome.h"

namespace {

TEST(StatusLines, OutcomesStandAfterTheFillColumn) {
    EXPECT_EQ(WithOutcome("Get action list ...", "Done"),
              "Get action list ...                          : Done");
    const std::string long45(45, 'x');
    EXPECT_EQ(WithOutcome(long45, "Done"), long45 + ": Done");
    EXPECT_EQ(WithOutcome(long45 + "yy", "Done"), long45 + "yy: Done");
    EXPECT_EQ(WithOutcome("", ""), std::string(45, ' ') + ": ");
}

TEST(StatusLines, WordsOfTheStepResults) {
    EXPECT_STREQ(StepStatusWord(StepStatus::Done), "Done");
    EXPECT_STREQ(StepStatusWord(StepStatus::Cancelled), "Aborted");
    EXPECT_STREQ(StepStatusWord(StepStatus::Failed), "Failed");
}

TEST(StatusLines, SizesForPeople) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},       {1024, "1.0 KB"},
        {12800, "12.5 KB"},      {34603008, "33.0 MB"},      {1288490189, "1.2 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

}  // namespace
