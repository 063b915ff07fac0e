// The kept verdict "outside the share": its file and where it lives.
#include "updateclient/OutsideShareVerdict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "core/RolloutNumber.h"
#include "platform/Files.h"

namespace {

// The signature holds line breaks, a tab, a carriage return and an empty line, and the keys hold a
// comma and a blank. A file format that split its fields at such characters could not give these
// values back.
const ShareQuestion kQuestion{
    "untrusted comment: x\nRWQ...\ntrusted comment: app:Demo\trollout:10\n\r\nend", "Demo",
    "1.1", "beta", "RWQkey1, RWQkey2"};

TEST(OutsideShareVerdictTest, TheFileGivesBackExactlyWhatWasKept) {
    const auto parsed = ParseOutsideShare(OutsideShareText(kQuestion, 10));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, kQuestion);
    EXPECT_EQ(parsed->second, 10);
}

TEST(OutsideShareVerdictTest, ADamagedFileIsNoVerdict) {
    const std::string text = OutsideShareText(kQuestion, 10);
    // The piece to replace must occur in the text. If it does not, find gives npos and replace
    // throws std::out_of_range, so a changed file format ends the test instead of passing
    // unnoticed.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The number before a colon is the value's length in bytes: "Demo" has 4, so 5 reaches into
    // what follows and 3 leaves a byte over. A percentage has to be a number from 0 to 100, which
    // 101, -1 and an empty one break. One byte missing or added at either end also voids the file.
    for (const std::string& damaged :
         {std::string(), text.substr(0, text.size() - 1), text + "x", text.substr(1),
          replaced("percent 10\n", "percent 101\n"), replaced("percent 10\n", "percent -1\n"),
          replaced("percent 10\n", "percent \n"), replaced("app 4:Demo", "app 5:Demo"),
          replaced("app 4:Demo", "app 3:Demo"), replaced("version 3:", "version 99999999999:"),
          replaced("channel", "chanel")}) {
        EXPECT_FALSE(ParseOutsideShare(damaged)) << damaged;
    }
}

// The verdict lies where the rollout number does: in the installation, else in the user's
// own folder; it counts wherever it lies and goes from both places.
TEST(OutsideShareVerdictTest, AnInstallationTheUserCannotWriteKeepsItInTheUsersFolder) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "unwritable");
        TempDir installation, user;
        const std::string folder = installation.PathWithSlash();
        const std::string userFolder = user.PathWithSlash() + "state/renew-warden/";
        // The name of the copy is made from the installation's folder, which keeps the verdicts of
        // several installations apart in one user folder.
        const std::string copy = userFolder + UserRolloutCopyName(folder, kOutsideShareExtension);
        // A folder in the file's place refuses the write, for root too.
        if (!writable) std::filesystem::create_directory(folder + kOutsideShareFileName);

        KeepOutsideShare(folder, kQuestion, 10, userFolder);
        EXPECT_EQ(FileExists(folder + kOutsideShareFileName), writable);
        EXPECT_EQ(FileExists(copy), !writable);
        EXPECT_EQ(KeptOutsideShare(folder, kQuestion, userFolder), 10);
        ShareQuestion other = kQuestion;
        // Changes the last byte from 'd' to 'E' and keeps the length, so a comparison of lengths
        // alone would still accept the kept verdict.
        other.signature.back() = 'E';
        EXPECT_FALSE(KeptOutsideShare(folder, other, userFolder));
        // Another installation never takes it.
        TempDir elsewhere;
        EXPECT_FALSE(KeptOutsideShare(elsewhere.PathWithSlash(), kQuestion, userFolder));

        ForgetOutsideShare(folder, userFolder);
        EXPECT_FALSE(KeptOutsideShare(folder, kQuestion, userFolder));
        EXPECT_FALSE(FileExists(copy));
        // In the unwritable pass a folder stands where the file would be, and forgetting has to
        // leave that folder alone.
        EXPECT_EQ(std::filesystem::is_directory(folder + kOutsideShareFileName), !writable);
    }
}

TEST(OutsideShareVerdictTest, AnOverlongSignatureIsNotKept) {
    TempDir installation;
    ShareQuestion question = kQuestion;
    // One byte above the limit is enough for the verdict to be dropped without a file.
    question.signature.assign(kLongestKeptSignature + 1, 'x');
    KeepOutsideShare(installation.PathWithSlash(), question, 10, "");
    EXPECT_FALSE(FileExists(installation / kOutsideShareFileName));
}

}  // namespace
