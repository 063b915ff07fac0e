#include "gui/win32/MessageLoop.h"

#include <stdexcept>

#include "gui/win32/Controls.h"

namespace {

constexpr UINT kRunQueue = WM_APP + 0x100;
constexpr const wchar_t* kQueueClass = L"RenewWardenQueue";

// What the main thread's waits handle: everything but user input, which waits for the
// window's own loop.
constexpr UINT kWaitWakeMask = QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE;
constexpr UINT kWaitRemove = PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;

bool DispatchNonInput() {
    bool handled = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, kWaitRemove)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        handled = true;
    }
    return handled;
}

// Keyboard navigation (Tab, Enter, Esc) for the top-level window a message is for.
bool IsNavigation(MSG& message) {
    if (message.hwnd == nullptr) return false;
    const HWND root = GetAncestor(message.hwnd, GA_ROOT);
    return root != nullptr && IsDialogMessageW(root, &message);
}

void Dispatch(MSG& message) {
    if (IsNavigation(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace

Win32EventLoopAttachment::Win32EventLoopAttachment() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Win32EventLoopAttachment::Procedure;
        windowClass.hInstance = ProgramInstance();
        windowClass.lpszClassName = kQueueClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (registered)
        window_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ProgramInstance(), nullptr);
    if (window_ == nullptr) throw std::runtime_error("no message window for the main thread");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    MainThreadQueue::SetEventLoop(this);
    // Calls queued before the attachment are served by the first loop too.
    Wake();
}

Win32EventLoopAttachment::~Win32EventLoopAttachment() {
    MainThreadQueue::SetEventLoop(nullptr);
    DestroyWindow(window_);
}

void Win32EventLoopAttachment::Wake() {
    // One message in the queue at a time is enough: its handler runs every queued call.
    if (!wakePosted_.exchange(true)) PostMessageW(window_, kRunQueue, 0, 0);
}

void Win32EventLoopAttachment::WaitForEvents() {
    if (DispatchNonInput()) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, kWaitWakeMask, 0);
    DispatchNonInput();
}

LRESULT CALLBACK Win32EventLoopAttachment::Procedure(HWND window, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
    if (message != kRunQueue) return DefWindowProcW(window, message, wParam, lParam);
    auto* self =
        reinterpret_cast<Win32EventLoopAttachment*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Cleared before the calls run, so a call queued while they run posts a message of its own.
    if (self != nullptr) self->wakePosted_.store(false);
    MainThreadQueue::RunPending();
    return 0;
}

void RunModalLoop(HWND owner, const std::function<bool()>& done) {
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    MSG message;
    while (!done()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        Dispatch(message);
    }
    // Enabled again before the modal window goes, so the activation returns to the owner.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
}

void ShowModal(HWND window, HWND owner, UINT startMessage, const std::function<bool()>& done) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (startMessage != 0) PostMessageW(window, startMessage, 0, 0);
    RunModalLoop(owner, done);
    ShowWindow(window, SW_HIDE);
}

void ProcessPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Dispatch(message);
    }
}
