// The start-up sequence's windows on Qt. The application object is made when a window is
// first needed, unless one exists already (tests and helpers make their own).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/ToolkitStartupWindows.h"

class QtEventLoopAttachment;
class TApplication;
class TFormWaitAnim;

class QtStartupWindows : public ToolkitStartupWindows {
  public:
    QtStartupWindows();
    // Frees the wait window, then the application object if it made it.
    ~QtStartupWindows() override;
    QtStartupWindows(const QtStartupWindows&) = delete;
    QtStartupWindows& operator=(const QtStartupWindows&) = delete;

    bool Open() override;
    void ShowWaitWindow() override;
    void HideWaitWindow() override;
    void FreeWaitWindow() override;
    void RunReleaseDialog() override;

  protected:
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;

  private:
    // The application object's arguments, which must outlive it: the program's name only.
    std::string programName_;
    char* argv_[2];
    int argc_ = 1;
    bool noDisplay_ = false;
    std::unique_ptr<TApplication> application_;
    std::unique_ptr<QtEventLoopAttachment> eventLoop_;
    std::unique_ptr<TFormWaitAnim> waitWindow_;
};
