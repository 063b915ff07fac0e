/*
 * Brings up what the program's windows need, step by step, stopping with a reason at the first
 * step that fails, and wraps the system's message boxes.
 */
#include "gui/win32/WindowSystem.h"

#include <windows.h>
#include <commctrl.h>

#include <stdexcept>

#include "gui/win32/MessageLoop.h"
#include "gui/win32/RichText.h"
#include "platform/WideText.h"

std::unique_ptr<Win32WindowSystem> Win32WindowSystem::Open(std::string& why) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_ANIMATE_CLASS | ICC_PROGRESS_CLASS |
                                                       ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        why = "the common controls could not be loaded";
        return nullptr;
    }
    if (!LoadRichEditLibrary()) {
        why = "the RichEdit control could not be loaded";
        return nullptr;
    }
    try {
        // The constructor is private, so std::make_unique cannot call it. A std::runtime_error
        // from making the loop attachment becomes the reason; other exceptions pass through.
        return std::unique_ptr<Win32WindowSystem>(
            new Win32WindowSystem(std::make_unique<Win32EventLoopAttachment>()));
    } catch (const std::runtime_error& error) {
        why = error.what();
        return nullptr;
    }
}

Win32WindowSystem::Win32WindowSystem(std::unique_ptr<Win32EventLoopAttachment> loop)
    : loop_(std::move(loop)) {}

// Defined here because the header only declares Win32EventLoopAttachment, and unique_ptr needs the
// full type to delete it.
Win32WindowSystem::~Win32WindowSystem() = default;

void ShowMessageBox(const std::string& caption, const std::string& text) {
    MessageBoxW(GetActiveWindow(), ToWide(text).c_str(), ToWide(caption).c_str(),
                MB_OK | MB_SETFOREGROUND);
}

bool AskYesNo(const std::string& caption, const std::string& text) {
    // Anything but IDYES counts as No, including the 0 that MessageBoxW returns when it fails.
    return MessageBoxW(GetActiveWindow(), ToWide(text).c_str(), ToWide(caption).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}
