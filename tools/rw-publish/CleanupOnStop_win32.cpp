/*
 * Runs a cleanup when the console asks the program to stop. The system calls the handler on its
 * own thread, where it finds the current watch under watchGuard, waits for the watch's busy mutex,
 * cleans up and ends the process.
 */
#include <windows.h>

#include <iostream>

#include "CleanupOnStop.h"

namespace rw::publish {

struct CleanupOnStop::Watch {
    std::function<void()> cleanup;
    std::mutex busy;
};

namespace {

// The console calls its handlers on a thread of its own; one watch at a time.
std::mutex watchGuard;
// Guarded by watchGuard; null while nothing is watched.
CleanupOnStop::Watch* current = nullptr;

BOOL WINAPI OnConsoleStop(DWORD event) {
    // FALSE passes the event on to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const std::lock_guard guard(watchGuard);
    if (current == nullptr) return FALSE;
    const std::lock_guard hold(current->busy);
    current->cleanup();
    std::cerr << "rw-publish: stopped; what it had prepared is removed" << std::endl;
    ::ExitProcess(kStoppedStatus);
}

}  // namespace

CleanupOnStop::CleanupOnStop(std::function<void()> cleanup) : watch_(std::make_unique<Watch>()) {
    watch_->cleanup = std::move(cleanup);
    {
        const std::lock_guard guard(watchGuard);
        current = watch_.get();
    }
    ::SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

CleanupOnStop::~CleanupOnStop() {
    ::SetConsoleCtrlHandler(OnConsoleStop, FALSE);
    // Waits for a handler that is already at work, so the watch is not destroyed under it.
    const std::lock_guard guard(watchGuard);
    current = nullptr;
}

std::unique_lock<std::mutex> CleanupOnStop::Hold() { return std::unique_lock(watch_->busy); }

}  // namespace rw::publish
