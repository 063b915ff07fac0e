// The native window system of the program, brought up when the first window is needed: the
// common controls (version 6 through the program's manifest), the RichEdit library, and the
// thread's message queue serving the main-thread queue; and the message boxes.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

class Win32EventLoopAttachment;

class Win32WindowSystem {
  public:
    // Brings the window system up; none when it cannot (said in `why`).
    static std::unique_ptr<Win32WindowSystem> Open(std::string& why);
    ~Win32WindowSystem();
    Win32WindowSystem(const Win32WindowSystem&) = delete;
    Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  private:
    explicit Win32WindowSystem(std::unique_ptr<Win32EventLoopAttachment> loop);
    std::unique_ptr<Win32EventLoopAttachment> loop_;
};

// A modal message box with the caption, the text and an OK button, over the active window;
// blocks until it is closed.
void ShowMessageBox(const std::string& caption, const std::string& text);

// A modal question with the buttons Yes and No, over the active window; true for Yes.
bool AskYesNo(const std::string& caption, const std::string& text);
