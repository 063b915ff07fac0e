/*
 * Checks how an installation gets its number, from 0 up to but not including kRolloutNumberCount,
 * and how that number decides against a percentage whether a rollout includes it.
 * InstallationRolloutNumber takes the number from a file in the installation folder or from a copy
 * in the user's folder, and draws and stores a new one when neither holds a usable number. The
 * tests lay out those files first, then compare the returned number with what is on disk. A second
 * call with the same folders plays the part of the next start and must return the same number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "TempDir.h"
#include "core/RolloutNumber.h"
#include "platform/Files.h"

namespace {

// -1 stands for every refusal, which is possible because valid numbers start at 0. One line end,
// LF or CRLF, may follow the digits or be absent; a leading blank or trailing letters spoil the
// text.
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

// One percent covers 100 numbers, so a number is inside while it is below percent * 100. At 99
// percent the limit is 9900: 9899 is inside and 9900 is not. At 0 percent not even number 0 gets
// in.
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
    // A fresh draw would match the first only once in 10,000 times, so equality shows that the
    // stored number was read.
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
        // The file must now hold the very number that was returned, or the next start would decide
        // differently.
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
    // Chance repeats are tolerated; only twenty equal numbers fail, which a uniform draw produces
    // once in 10,000 to the 19th power.
    EXPECT_GT(seen.size(), 1u);
}

// Where the number is kept when the installation cannot be written: a folder stands where its
// file belongs (a user without write permission meets the same refusal, which root, who runs
// these tests, never does).
TEST(RolloutNumberTest, AnInstallationTheUserCannotWriteKeepsItsNumberInTheUsersCopy) {
    enum class Installation { Writable, Unwritable };
    struct Case {
        const char* name;
        Installation installation;
        std::string copy;  // the user's copy before; "" for none
        int number;        // -1: drawn
        bool copyKept;     // the user's copy afterwards holds the number for this installation
        bool installationKept;
    };
    // The table is built before the temporary folders exist, so the real path is filled in inside
    // the loop.
    const std::string self = "@SELF@";  // stands for this installation's folder
    // A copy has two lines, the number and the installation folder it belongs to. 4321 is accepted
    // only when the second line names this folder; beside "/elsewhere/" it is ignored and a new
    // number is drawn.
    const Case cases[] = {
        {"unwritable, no copy yet", Installation::Unwritable, "", -1, true, false},
        {"unwritable, its copy", Installation::Unwritable, "4321\n" + self + "\n", 4321, true,
         false},
        {"unwritable, a damaged copy", Installation::Unwritable, "banana\n" + self + "\n", -1, true,
         false},
        {"unwritable, another installation's copy", Installation::Unwritable, "4321\n/elsewhere/\n",
         -1, true, false},
        {"writable again, its copy", Installation::Writable, "4321\n" + self + "\n", 4321, true,
         true},
        {"writable, no copy", Installation::Writable, "", -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir installation, user;
        const std::string folder = installation.PathWithSlash();
        const std::string userFolder = user.PathWithSlash() + "state/renew-warden/";
        // The name of the copy is derived from the installation's folder, so one user folder can
        // serve several installations.
        const std::string copy = userFolder + UserRolloutCopyName(folder);
        if (c.installation == Installation::Unwritable)
            std::filesystem::create_directory(folder + kRolloutNumberFileName);
        if (!c.copy.empty()) {
            std::filesystem::create_directories(userFolder);
            std::string text = c.copy;
            if (const auto at = text.find(self); at != std::string::npos)
                text.replace(at, self.size(), folder);
            ReplaceFileContents(copy, text);
        }

        const int number = InstallationRolloutNumber(folder, userFolder);
        ASSERT_GE(number, 0);
        ASSERT_LT(number, kRolloutNumberCount);
        // For the cases marked -1 the range checks above are all that can be said about a drawn
        // number.
        if (c.number >= 0) {
            EXPECT_EQ(number, c.number);
        }
        if (c.copyKept) {
            EXPECT_EQ(ReadFileBytes(copy), std::to_string(number) + "\n" + folder + "\n");
        } else {
            // No copy is made when the installation itself can hold the number.
            EXPECT_FALSE(FileExists(copy));
        }
        if (c.installationKept) {
            EXPECT_EQ(ReadFileBytes(folder + kRolloutNumberFileName),
                      std::to_string(number) + "\n");
        }
        // The next start finds the same number.
        EXPECT_EQ(InstallationRolloutNumber(folder, userFolder), number);
    }
}

TEST(RolloutNumberTest, InstallationsSideBySideHaveCopiesOfTheirOwn) {
    EXPECT_NE(UserRolloutCopyName("/opt/app/"), UserRolloutCopyName("/opt/app2/"));
    EXPECT_EQ(UserRolloutCopyName("/opt/app/"), UserRolloutCopyName("/opt/app/"));
}

TEST(RolloutNumberTest, ANumberThatCanBeKeptNowhereIsStillUsed) {
    TempDir dir;
    // A regular file stands where a parent folder would be needed, so the user's folder cannot be
    // created, not even by root. The number is then only checked for its range, since nothing
    // keeps it for a second call.
    ReplaceFileContents(dir.PathWithSlash() + "file", "");
    const int number = InstallationRolloutNumber(dir.PathWithSlash() + "missing/",
                                                 dir.PathWithSlash() + "file/state/");
    EXPECT_GE(number, 0);
    EXPECT_LT(number, kRolloutNumberCount);
}

}  // namespace
