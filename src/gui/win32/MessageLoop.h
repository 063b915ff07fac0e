// The Win32 message loops of the windows: the main-thread queue served from them, the modal
// loop of a progress window or dialog, and the pump a long step on the main thread calls.
//
// Main thread only, unless said otherwise.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "platform/MainThreadQueue.h"

// Attaches the thread's message queue to the main-thread queue for its lifetime: queued calls
// run from every message loop of the thread (modal ones and message boxes included), and the
// main thread's waits keep windows painting and animating while holding user input back.
class Win32EventLoopAttachment : public MainThreadQueue::EventLoop {
  public:
    // Throws std::runtime_error when the system gives no window to post to.
    Win32EventLoopAttachment();
    ~Win32EventLoopAttachment() override;
    Win32EventLoopAttachment(const Win32EventLoopAttachment&) = delete;
    Win32EventLoopAttachment& operator=(const Win32EventLoopAttachment&) = delete;

    // Any thread.
    void Wake() override;
    void WaitForEvents() override;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::atomic<bool> wakePosted_{false};
};

// Dispatches messages, keyboard navigation included, until `done()` holds; `done` is
// tested after each message, so whoever makes it hold from outside a message posts one
// (WM_NULL) to wake the loop. `owner`, when given, is disabled meanwhile, as under a modal
// window. A WM_QUIT ends the loop and is posted again for the loop outside.
void RunModalLoop(HWND owner, const std::function<bool()>& done);

// Shows `window` and runs the modal loop over `owner` until `done()` holds, then hides it.
// `startMessage`, unless 0, is posted to the window first, so its work starts from the loop
// once the window is on the screen.
void ShowModal(HWND window, HWND owner, UINT startMessage, const std::function<bool()>& done);

// Handles every message already queued, user input included, and returns: what a step that
// runs on the main thread calls so its window paints and its Cancel button works.
void ProcessPendingMessages();
