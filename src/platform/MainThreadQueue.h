// The main-thread call queue: how other threads hand work to the thread that owns the
// windows and the settings record.
//
// Queued calls run, in order, on the main thread when it waits in WaitUntil (and so in
// Thread::WaitFor) or calls RunPending, and in a window system's event loop once that loop
// has been attached (SetEventLoop). The main thread is the thread that started the process.
// Needs no window system: until one is attached, waits sleep on a condition variable.
#pragma once

#include <cstddef>
#include <functional>

namespace MainThreadQueue {

// An event loop the main thread may sit in, a window system's. While one is attached, the
// main thread's waits run it (windows keep painting) and Post and Notify wake it.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    // Any thread, called with the queue's lock held: makes WaitForEvents return soon, and
    // has the loop run the queued calls (RunPending) when it runs on its own. Must not block.
    virtual void Wake() = 0;
    // Main thread: handles what has arrived, blocking until at least one event has been
    // handled; holds user input back.
    virtual void WaitForEvents() = 0;
};

// Whether the calling thread is the main thread.
bool IsMainThread();

// Queues `call` for the main thread and returns at once. Any thread.
void Post(std::function<void()> call);

// Runs every queued call now; returns how many ran. Main thread only.
std::size_t RunPending();

// Main thread only: sleeps until `done()` holds, running queued calls meanwhile. With an
// event loop attached it runs that loop instead of sleeping, so windows paint and timers
// fire, but user input is held back. Whoever changes what `done()` reads must call Notify()
// afterwards.
void WaitUntil(const std::function<bool()>& done);

// Wakes WaitUntil so that it tests its condition again. Any thread.
void Notify();

// Main thread: attaches `loop` (null detaches). The caller keeps it alive until it has been
// detached.
void SetEventLoop(EventLoop* loop);

}  // namespace MainThreadQueue
