// The start-up sequence's windows taken from the window module (WindowModule.h), which is
// loaded when a window is first needed; until then the program has neither Qt nor a display
// connection. Without the module (it cannot be loaded) no window can be shown: the first
// attempt says why in one line on standard error.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/StartupWindows.h"

class WindowModuleLoader : public StartupWindows {
  public:
    WindowModuleLoader() = default;
    // Frees the module's windows (and with them the application object); the module itself
    // stays loaded until the process ends.
    ~WindowModuleLoader() override;
    WindowModuleLoader(const WindowModuleLoader&) = delete;
    WindowModuleLoader& operator=(const WindowModuleLoader&) = delete;

    bool Open() override;
    void ShowWaitWindow() override;
    void HideWaitWindow() override;
    void FreeWaitWindow() override;
    void RunReleaseDialog() override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    bool FinishInterruptedUpgrade() override;
    void OfferReturnAfterFailedStart(const std::string& exeDir) override;
    bool ReturnToPreviousVersion(std::string& message) override;
    int InstallReleaseForAllUsers(const std::vector<std::string>& words,
                                  std::string& message) override;
    std::string WithdrawalFault(const std::string& list, const std::string& signature) override;
    RolloutShare ReleaseRolloutShare(const std::string& signature, const std::string& appName,
                                     const std::string& version, const std::string& channel,
                                     const std::string& keySetting) override;

  private:
    // The module's windows, loaded at the first call; null when that failed.
    StartupWindows* Windows();

    std::unique_ptr<StartupWindows> windows_;
    bool loadTried_ = false;
};
