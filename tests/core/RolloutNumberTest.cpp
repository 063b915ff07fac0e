#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "TempDir.h"
#include "core/RolloutNumber.h"
#include "platform/Files.h"

namespace {

TEST(RolloutNumberTest, ParsesOnlyANumberInRange) {
    struct Case {
        std::string text;
        int number;
    };
    for (const Case& c : {Case{"0\n", 0}, Case{"9999", 9999}, Case{"42\r\n", 42},
                          Case{"10000\n", -1}, Case{"-1\n", -1}, Case{"", -1}, Case{"12ab", -1},
                          Case{" 7", -1}, Case{"\n", -1}})
        EXPECT_EQ(ParseRolloutNumber(c.text), c.number) << c.text;
}

TEST(RolloutNumberTest, ShareDecisionAtTheEdges) {
    struct Case {
        int number;
        int percent;
        bool inside;
    };
    for (const Case& c : {Case{0, 0, false}, Case{9999, 0, false}, Case{0, 1, true},
                          Case{99, 1, true}, Case{100, 1, false}, Case{9899, 99, true},
                          Case{9900, 99, false}, Case{9999, 100, true}, Case{0, 100, true}})
        EXPECT_EQ(InsideRollout(c.number, c.percent), c.inside)
            << c.number << " at " << c.percent << "%";
}

TEST(RolloutNumberTest, DrawnOnceAndKept) {
    TempDir dir;
    const int first = InstallationRolloutNumber(dir.PathWithSlash());
    ASSERT_GE(first, 0);
    ASSERT_LT(first, kRolloutNumberCount);
    EXPECT_EQ(ReadFileBytes(dir.PathWithSlash() + kRolloutNumberFileName),
              std::to_string(first) + "\n");
    EXPECT_EQ(InstallationRolloutNumber(dir.PathWithSlash()), first);
}

TEST(RolloutNumberTest, KeptNumberIsUsedAsWritten) {
    TempDir dir;
    ReplaceFileContents(dir.PathWithSlash() + kRolloutNumberFileName, "1234\n");
    EXPECT_EQ(InstallationRolloutNumber(dir.PathWithSlash()), 1234);
}

TEST(RolloutNumberTest, DamagedOrMissingNumberIsDrawnAgain) {
    for (const std::string damaged : {"", "banana\n", "10000\n", "-3\n"}) {
        TempDir dir;
        const std::string path = dir.PathWithSlash() + kRolloutNumberFileName;
        ReplaceFileContents(path, damaged);
        const int drawn = InstallationRolloutNumber(dir.PathWithSlash());
        EXPECT_GE(drawn, 0) << damaged;
        EXPECT_EQ(ParseRolloutNumber(ReadFileBytes(path)), drawn) << damaged;
    }
}

TEST(RolloutNumberTest, NewInstallationsDrawTheirOwn) {
    // Twenty draws from 10,000 all alike would mean no real random source.
    std::set<int> seen;
    for (int i = 0; i < 20; ++i) {
        TempDir dir;
        seen.insert(InstallationRolloutNumber(dir.PathWithSlash()));
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST(RolloutNumberTest, AFolderThatCannotKeepItStillGetsANumber) {
    TempDir dir;
    const int number = InstallationRolloutNumber(dir.PathWithSlash() + "missing/");
    EXPECT_GE(number, 0);
    EXPECT_LT(number, kRolloutNumberCount);
}

}  // namespace
