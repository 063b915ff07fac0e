// A thread object in the manner the program expects: created suspended, started once, its
// work in an overridden Execute, an end handler delivered on the main thread, blocking calls
// onto the main thread, and a wait that keeps the main thread serving those calls.
//
// Execute runs on the new thread; nothing it throws leaves it (see FatalException).
// A derived class whose Execute uses its own members must call WaitFor() in its destructor,
// since the base destructor runs after those members are gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class Thread {
  public:
    Thread() = default;  // suspended: no thread runs before Start
    virtual ~Thread();   // waits for the thread like WaitFor
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs Execute on a new thread. Once; later calls do nothing.
    void Start();

    // Blocks until Execute has returned and OnTerminate has run. On the main thread it runs
    // queued main-thread calls (and keeps windows painting) while it waits; elsewhere it
    // sleeps. Returns at once when the thread was never started.
    void WaitFor();

    // Asks Execute to stop; Execute decides when (Terminated, SleepUntilTerminated).
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }

    // What escaped Execute, if anything.
    std::exception_ptr FatalException() const { return fatal_; }

    // Called on the main thread after Execute has returned, before WaitFor returns.
    // Set it before Start. What it throws is dropped: it must handle its own errors.
    std::function<void()> OnTerminate;

  protected:
    virtual void Execute() = 0;

    // Runs `call` on the main thread and returns when it has run; what it throws is thrown
    // again here. On the main thread itself it runs at once.
    void Synchronize(const std::function<void()>& call);

    // Sleeps until Terminate is called or `deadline` passes; true when terminated.
    bool SleepUntilTerminated(std::chrono::steady_clock::time_point deadline);

  private:
    void Run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::once_flag joined_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_;
};
