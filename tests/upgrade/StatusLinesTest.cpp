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

TEST(StatusLines, DetailLinesKeepEveryWordWithinTheBox) {
    const std::string longWord(kStatusColumns + 10, 'w');
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"full release, 33.0 MB", {"  full release, 33.0 MB"}},
        {"(delta from 1.0 passed over: an installed file differs from the release)",
         {"  (delta from 1.0 passed over: an installed file differs", "  from the release)"}},
        {"a  b\tc", {"  a b c"}},
        // A word wider than the box is broken where the line ends.
        {"x " + longWord,
         {"  x", "  " + longWord.substr(0, kStatusColumns - 2), "  " + std::string(12, 'w')}},
        // Never inside a character of several bytes.
        {std::string(kStatusColumns - 3, 'e') + "\xc3\xa9",
         {"  " + std::string(kStatusColumns - 3, 'e'), "  \xc3\xa9"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(DetailLines(text), lines) << text;
        for (const std::string& line : DetailLines(text)) EXPECT_LE(line.size(), kStatusColumns);
    }
}

TEST(StatusLines, SizesForPeople) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},       {1024, "1.0 KB"},
        {12800, "12.5 KB"},      {34603008, "33.0 MB"},      {1288490189, "1.2 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

}  // namespace
