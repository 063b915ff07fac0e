// The main-thread call queue: how other threads hand work to the thread that owns the
// windows and the settings record.
//
// Queued calls run, in order, on the main thread when it waits in WaitUntil (and so in
// Thread::WaitFor), calls RunPending, or runs a Qt event loop while a Qt application exists.
// The main thread is the thread that started the process.
#pragma once

#include <cstddef>
#include <functional>

namespace MainThreadQueue {

// Whether the calling thread is the main thread.
bool IsMainThread();

// Queues `call` for the main thread and returns at once. Any thread.
void Post(std::function<void()> call);

// Runs every queued call now; returns how many ran. Main thread only.
std::size_t RunPending();

// Main thread only: sleeps until `done()` holds, running queued calls meanwhile. While a Qt
// application exists it also lets windows paint and timers fire, but holds user input back.
// Whoever changes what `done()` reads must call Notify() afterwards.
void WaitUntil(const std::function<bool()>& done);

// Wakes WaitUntil so that it tests its condition again. Any thread.
void Notify();

}  // namespace MainThreadQueue
