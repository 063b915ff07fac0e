/*
 * Runs Execute on its own thread, then the end handler on the main thread, and only then marks the
 * object finished, which is what WaitFor waits for. One mutex and one condition variable serve
 * finishing, terminating and synchronized calls alike, so each change wakes all waiters and each
 * rechecks its own condition.
 */
#include "platform/Thread.h"

#include "platform/MainThreadQueue.h"

Thread::~Thread() { WaitFor(); }

void Thread::Start() {
    if (started_.exchange(true)) return;
    thread_ = std::thread([this] { Run(); });
}

void Thread::Run() {
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    if (OnTerminate) {
        try {
            Synchronize(OnTerminate);
        } catch (...) {
            // Dropped: no one waits on this thread for the end handler's errors.
        }
    }
    {
        // Changed under the lock so that a waiter cannot test the flag, miss the notification and
        // then sleep on.
        std::lock_guard lock(mutex_);
        finished_.store(true);
    }
    changed_.notify_all();
    // A main thread in WaitFor waits on its queue, not on changed_, and needs its own wake-up.
    MainThreadQueue::Notify();
}

void Thread::WaitFor() {
    if (!started_.load() || std::this_thread::get_id() == thread_.get_id()) return;
    if (MainThreadQueue::IsMainThread()) {
        MainThreadQueue::WaitUntil([this] { return finished_.load(); });
    } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_.load(); });
    }
    // Several threads may wait, but a std::thread can be joined only once.
    std::call_once(joined_, [this] { thread_.join(); });
}

void Thread::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_.store(true);
    }
    changed_.notify_all();
}

void Thread::Synchronize(const std::function<void()>& call) {
    if (MainThreadQueue::IsMainThread()) {
        call();
        return;
    }
    bool done = false;
    std::exception_ptr failure;
    MainThreadQueue::Post([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            done = true;
        }
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done; });
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

bool Thread::SleepUntilTerminated(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return terminated_.load(); });
}
