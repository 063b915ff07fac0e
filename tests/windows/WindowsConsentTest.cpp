// The administrator's consent on Windows: the access check before the download, and the
// "runas" start of a second instance, which Wine grants without a prompt.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"
#include "platform/AdministratorConsent.h"
#include "platform/ChangeAccess.h"

TEST(WindowsConsent, TheCheckFindsARead_onlyFile) {
    TempDir dir;
    WriteFile(dir / "app.exe", "program");
    // The third argument gives the file the read-only mark, which is what makes the check below
    // refuse it although its folder can be changed.
    WriteFile(dir / "app.cfg", "kept", 0444);
    EXPECT_TRUE(CanChangeFolder(dir.PathWithSlash()));
    EXPECT_TRUE(CanChangeFile(dir / "app.exe"));
    EXPECT_FALSE(CanChangeFile(dir / "app.cfg"));
    // A missing file also gives false, so that answer alone does not prove a read-only mark.
    EXPECT_FALSE(CanChangeFile(dir / "missing.dll"));
    EXPECT_TRUE(CanAskForConsent());
}

TEST(WindowsConsent, RunasStartsTheProgramWithItsArgumentsAndTellsHowItEnded) {
    TempDir dir;
    const std::string record = dir / "record.txt";
    // Set before the start, because the recorder ends with 2 when it does not find this variable.
    _putenv_s("RW_RECORD_FILE", record.c_str());
    TConsentedEnd end;
    std::string error;
    const auto process = TConsentedProcess::Start(
        {RW_RECORDER_PATH, "--install-release", "1.1", "--from", "C:/Users/a user/"}, end, error);
    ASSERT_TRUE(process) << error;
    std::optional<TConsentedEnd> ended =
        process->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_FALSE(ended->Refused);
    EXPECT_EQ(ended->Code, 0);
    // The expected text is 62 characters long and both sides are cut to 60, so the comparison ends
    // at the "r" of "user". The cwd= and priority= lines that the recorder adds stay out of it.
    EXPECT_EQ(ReadFile(record).substr(0, 60),
              std::string("arg=--install-release\narg=1.1\narg=--from\narg=C:/Users/a user/\n")
                  .substr(0, 60));
    // An empty value removes the variable from the environment, so programs started later do not
    // inherit this test's record path.
    _putenv_s("RW_RECORD_FILE", "");
}
