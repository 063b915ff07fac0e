// The start-up windows' shared part, with a toolkit that only records: where a message goes
// and what the recovery at start tells.
#include "app/ToolkitStartupWindows.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "TestFiles.h"
#include "core/StartWatch.h"
#include "platform/Files.h"

namespace {

class RecordingToolkit : public ToolkitStartupWindows {
  public:
    explicit RecordingToolkit(bool canOpen) : canOpen_(canOpen) {}
    bool Open() override {
        ++opens;
        return canOpen_;
    }
    void ShowWaitWindow() override {}
    void HideWaitWindow() override {}
    void FreeWaitWindow() override {}
    void RunReleaseDialog() override {}

    int opens = 0;
    std::string boxes;

  protected:
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        boxes += caption + ": " + text + "\n";
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        boxes += caption + "? " + text + "\n";
        return answer;
    }

  public:
    bool answer = false;

  protected:

  private:
    const bool canOpen_;
};

TEST(ToolkitStartupWindows, AMessageGoesToABoxWhenWindowsOpenAndToStandardErrorOtherwise) {
    const struct {
        bool canOpen;
        std::string box;
        std::string standardError;
    } cases[] = {
        {true, "Error: The program cannot be started.\n", ""},
        {false, "", "Error: The program cannot be started.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canOpen);
        RecordingToolkit windows(c.canOpen);
        testing::internal::CaptureStderr();
        windows.ShowMessage("Error", "The program cannot be started.");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.standardError);
        EXPECT_EQ(windows.boxes, c.box);
        EXPECT_EQ(windows.opens, 1);
    }
}

// The test program's own folder holds no interrupted upgrade: the start goes on and nothing
// is told, so no window is even opened.
TEST(ToolkitStartupWindows, AWholeInstallationNeedsNoRecoveryAndNoWindow) {
    RecordingToolkit windows(true);
    EXPECT_TRUE(windows.FinishInterruptedUpgrade());
    EXPECT_EQ(windows.opens, 0);
    EXPECT_EQ(windows.boxes, "");
}

// A failed start recorded for a version the installation has no restore point of (or no
// longer holds) is dropped without a question: nothing could be returned to.
TEST(ToolkitStartupWindows, AFailedStartWithNothingToReturnToAsksNothing) {
    TempDir install;
    const std::string exeDir = install.PathWithSlash();
    WriteFile(exeDir + kFailedStartName, "2.0\n");
    RecordingToolkit windows(true);
    windows.answer = true;
    windows.OfferReturnAfterFailedStart(exeDir);
    EXPECT_EQ(windows.boxes, "");
    EXPECT_EQ(windows.opens, 0);
    EXPECT_FALSE(FileExists(exeDir + kFailedStartName));
}

}  // namespace
