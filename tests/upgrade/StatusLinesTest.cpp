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

}  // namespace
