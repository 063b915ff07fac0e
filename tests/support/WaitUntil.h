// Waiting in tests for what another process or thread does. Window tests use QTest::qWaitFor
// instead, which also runs the event loop.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Long enough for a loaded machine; only a failing test waits it out.
inline constexpr std::chrono::milliseconds kEventPatience{10000};

// Polls `done` until it holds (true) or `bound` has passed (false). A check that something
// does not happen waits for it with a short bound and expects false, so it fails as soon as
// the thing happens.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = kEventPatience) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
