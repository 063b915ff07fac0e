/*
 * Brings up the native window system at the first Open() and keeps the outcome, so later calls
 * neither repeat the work nor the error line. The wait window is made at its first showing and
 * reused after hiding, while the release dialog lives only as long as its message loop. Windows
 * must go before the window system they were made under.
 */
#include "app/Win32StartupWindows.h"

#include <cstdio>

#include "app/ProgramWindows.h"
#include "core/Folders.h"
#include "gui/win32/MessageLoop.h"
#include "gui/win32/ReleaseDialog.h"
#include "gui/win32/WaitWindow.h"
#include "gui/win32/WindowSystem.h"

// Defined here, where the types behind the unique_ptr members are complete; the header only
// declares them forward.
Win32StartupWindows::Win32StartupWindows() = default;

Win32StartupWindows::~Win32StartupWindows() {
    FreeWaitWindow();
    windowSystem_.reset();
}

bool Win32StartupWindows::Open() {
    if (windowSystem_) return true;
    // A failed attempt is final for this object: the answer stays false and the reason is printed
    // once.
    if (failed_) return false;
    std::string why;
    windowSystem_ = Win32WindowSystem::Open(why);
    if (!windowSystem_) {
        failed_ = true;
        std::fprintf(stderr, "%s: %s; going on without windows\n", ExeFileName().c_str(),
                     why.c_str());
        return false;
    }
    return true;
}

void Win32StartupWindows::ShowWaitWindow() {
    if (!waitWindow_) waitWindow_ = std::make_unique<TFormWaitAnim>();
    waitWindow_->Show();
}

void Win32StartupWindows::HideWaitWindow() {
    if (waitWindow_) waitWindow_->Hide();
}

void Win32StartupWindows::FreeWaitWindow() { waitWindow_.reset(); }

// The dialog, then the message loop until it, the main window, has closed; it makes a
// progress window for each step that needs one.
void Win32StartupWindows::RunReleaseDialog() {
    // The dialog lives on the stack and the loop's condition refers to it, so it must not go
    // before RunModalLoop returns.
    TFormMainScreen dialog;
    dialog.Show();
    RunModalLoop(nullptr, [&dialog] { return dialog.Closed(); });
}

void Win32StartupWindows::ShowMessageBox(const std::string& caption, const std::string& text) {
    ::ShowMessageBox(caption, text);
}

std::unique_ptr<StartupWindows> MakeProgramWindows() {
    return std::make_unique<Win32StartupWindows>();
}

bool Win32StartupWindows::AskYesNo(const std::string& caption, const std::string& text) {
    // The leading :: is essential: without it the method would call itself without end.
    return ::AskYesNo(caption, text);
}
