// What the start-up windows of every toolkit do alike: where a message goes when no window
// can show it, and the recovery of an interrupted upgrade, which tells through those
// messages. A toolkit's class adds its windows and its message box only.
//
// This is start-up logic rather than a window's behaviour: it draws nothing and needs no
// toolkit, so it is tested without one.
//
// Main thread only.
#pragma once

#include <string>

#include "app/StartupWindows.h"

class ToolkitStartupWindows : public StartupWindows {
  public:
    // The box when the windows can be opened, standard error otherwise.
    void ShowMessage(const std::string& caption, const std::string& text) final;
    bool FinishInterruptedUpgrade() final;
    void OfferReturnAfterFailedStart(const std::string& exeDir) final;
    bool ReturnToPreviousVersion(std::string& message) final;
    int InstallReleaseForAllUsers(const std::vector<std::string>& words,
                                  std::string& message) final;
    std::string WithdrawalFault(const std::string& list, const std::string& signature) final;
    RolloutShare ReleaseRolloutShare(const std::string& signature, const std::string& appName,
                                     const std::string& version, const std::string& channel,
                                     const std::string& keySetting) final;

  protected:
    // The toolkit's modal box with an OK button; called only once Open() has succeeded.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;
    // The toolkit's modal question with Yes and No; true for Yes. Called only once Open()
    // has succeeded.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
};
