// The self-replacement on Windows: batch_update.bat, run by cmd.exe, waits for the updater,
// moves the new files over the old ones and deletes itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "upgrade/SelfReplacement.h"

namespace fs = std::filesystem;

namespace {

// No process has this id: the script finds the updater gone at once.
constexpr std::int64_t kEndedUpdater = 0x7FFFFFF0;

}  // namespace

// Lets cmd.exe run the real script. The folder name holds spaces and parentheses, both of which
// cmd.exe treats specially when they are not quoted.
TEST(WindowsSelfReplacement, TheBatchFileSwapsTheNewFilesInAndRemovesItself) {
    EXPECT_STREQ(ReplacementScriptName, "batch_update.bat");
    TempDir dir;
    const std::string exeDir = dir.PathWithSlash() + "Program Files (x86)/Sample App/";
    WriteFile(exeDir + "Renew_Warden.exe", "old program");
    WriteFile(exeDir + "Renew_Warden.ini", "old settings");
    WriteFile(exeDir + NewExecutableName, "new program");
    WriteFile(exeDir + NewSettingsName, "new settings");
    ASSERT_TRUE(MarkReplacementPending(exeDir));

    ASSERT_TRUE(StartSelfReplacement(exeDir, "Renew_Warden.exe", kEndedUpdater, true));
    // The script deletes itself last, so once it is gone its moves are over; looking at the files
    // earlier would race with cmd.exe. The minute is only the upper limit of the wait.
    EXPECT_TRUE(WaitUntil([&] { return !Exists(exeDir + ReplacementScriptName); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(ReadFile(exeDir + "Renew_Warden.exe"), "new program");
    EXPECT_EQ(ReadFile(exeDir + "Renew_Warden.ini"), "new settings");
    EXPECT_FALSE(Exists(exeDir + NewExecutableName));
    EXPECT_FALSE(Exists(exeDir + NewSettingsName));
    // A record left behind would announce a replacement that is already done to the next start.
    EXPECT_FALSE(Exists(exeDir + PendingReplacementName));
}

TEST(WindowsSelfReplacement, TheBatchTextQuotesNamesAndWaitsForTheUpdater) {
    // A batch file expands percent signs, so a literal one has to be doubled: "50% off.exe" is
    // written as "50%% off.exe".
    const std::string script = SelfReplacementScript("50% off.exe", 4242, true, false, 0755);
    EXPECT_NE(script.find("move /y \"Renew_Warden.new\" \"50%% off.exe\""), std::string::npos)
        << script;
    EXPECT_NE(script.find("\"PID eq 4242\""), std::string::npos) << script;
    EXPECT_EQ(script.find("Renew_Warden.config"), std::string::npos) << script;
    EXPECT_NE(script.find("\r\n"), std::string::npos) << "cmd.exe reads CRLF lines";
    // This must be the last line: %~f0 is the script's own path, and cmd.exe reads a batch file
    // from disk as it goes, so nothing after the deletion could run.
    EXPECT_TRUE(script.ends_with("del /f /q \"%~f0\" >NUL 2>&1\r\n")) << script;
}

// Here no script is involved: the call does the move itself and has finished when it returns. No
// new settings exist, which must not keep the program from being replaced.
TEST(WindowsSelfReplacement, AtStartARecordedReplacementIsCompletedInPlace) {
    TempDir dir;
    const std::string exeDir = dir.PathWithSlash();
    WriteFile(exeDir + "Renew_Warden.exe", "old program");
    WriteFile(exeDir + NewExecutableName, "new program");
    ASSERT_TRUE(MarkReplacementPending(exeDir));
    const std::string done = CompletePendingReplacement(exeDir, "Renew_Warden.exe");
    EXPECT_NE(done.find("new executable in place"), std::string::npos) << done;
    EXPECT_EQ(ReadFile(exeDir + "Renew_Warden.exe"), "new program");
    EXPECT_FALSE(Exists(exeDir + PendingReplacementName));
}
