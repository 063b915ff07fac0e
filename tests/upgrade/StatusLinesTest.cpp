#include "upgrade/StatusLines.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(StepResultWord(1), "Done");
    EXPECT_EQ(StepResultWord(2), "Aborted");
    EXPECT_EQ(StepResultWord(3), "Failed");
    EXPECT_EQ(StepResultWord(0), "");
    EXPECT_EQ(StepResultWord(4), "");
}

}  // namespace
