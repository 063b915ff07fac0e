// The start-up sequence's windows on Windows, native. Nothing of the window system is
// touched until a window is first needed: a start that shows none registers no window class
// and creates no window.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/ToolkitStartupWindows.h"

class TFormWaitAnim;
class Win32WindowSystem;

class Win32StartupWindows : public ToolkitStartupWindows {
  public:
    Win32StartupWindows();
    // Frees the wait window, then the window system.
    ~Win32StartupWindows() override;
    Win32StartupWindows(const Win32StartupWindows&) = delete;
    Win32StartupWindows& operator=(const Win32StartupWindows&) = delete;

    bool Open() override;
    void ShowWaitWindow() override;
    void HideWaitWindow() override;
    void FreeWaitWindow() override;
    void RunReleaseDialog() override;

  protected:
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;

  private:
    bool failed_ = false;
    std::unique_ptr<Win32WindowSystem> windowSystem_;
    std::unique_ptr<TFormWaitAnim> waitWindow_;
};
