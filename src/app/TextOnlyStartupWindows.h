// Start-up windows for a program built without any: nothing opens, so a newer release is not
// offered and the managed application is started; messages go to standard error. The
// recovery of an interrupted upgrade and the upgrade log work as with windows.
//
// Main thread only.
#pragma once

#include "app/StartupWindows.h"

class TextOnlyStartupWindows : public StartupWindows {
  public:
    bool Open() override { return false; }
    void ShowWaitWindow() override {}
    void HideWaitWindow() override {}
    void FreeWaitWindow() override {}
    void RunReleaseDialog() override {}
    void ShowMessage(const std::string& caption, const std::string& text) override {
        WriteMessageToStandardError(caption, text);
    }
    bool FinishInterruptedUpgrade() override;
    void NoteInUpgradeLog(const std::string& heading, const std::string& note) override;
};
