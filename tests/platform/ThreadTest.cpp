/*
 * Exercises Thread through a subclass that runs a given function: calls handed to the main thread,
 * exceptions, sleeping with a deadline, and waiting for the end. The tests build the thread, set
 * OnTerminate where they use it, call Start and then WaitFor, and read what the worker left only
 * after that.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/MainThreadQueue.h"

namespace {

using namespace std::chrono_literals;

// A thread whose work is a function, for the tests.
class LambdaThread : public Thread {
  public:
    explicit LambdaThread(std::function<void(LambdaThread&)> work) : work_(std::move(work)) {}
    // The wait belongs in this destructor: once the base class destructor runs, work_ is destroyed
    // and this Execute is gone, while the worker might still be using both.
    ~LambdaThread() override { WaitFor(); }
    using Thread::SleepUntilTerminated;
    using Thread::Synchronize;

  protected:
    void Execute() override { work_(*this); }

  private:
    std::function<void(LambdaThread&)> work_;
};

}  // namespace

TEST(ThreadTest, RunsSynchronizedCallsAndTheEndHandlerOnTheMainThreadDuringWaitFor) {
    std::vector<std::string> events;  // touched only on the main thread
    LambdaThread thread([&](LambdaThread& self) {
        self.Synchronize([&] {
            EXPECT_TRUE(MainThreadQueue::IsMainThread());
            events.push_back("synchronized");
        });
        // The worker continues only after the main thread ran the call.
        EXPECT_EQ(events.size(), 1u);
    });
    thread.OnTerminate = [&] {
        EXPECT_TRUE(MainThreadQueue::IsMainThread());
        events.push_back("terminated");
    };
    EXPECT_FALSE(thread.Finished());  // created suspended
    thread.Start();
    // The main thread has to run the worker's calls while it waits here. If it only blocked,
    // Synchronize would never return and both threads would hang.
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(events, (std::vector<std::string>{"synchronized", "terminated"}));
}

TEST(ThreadTest, NoExceptionLeavesTheThread) {
    bool rethrownInWorker = false;
    bool ended = false;
    LambdaThread thread([&](LambdaThread& self) {
        try {
            // What the call throws on the main thread comes back out of Synchronize in the worker.
            self.Synchronize([] { throw std::runtime_error("main"); });
        } catch (const std::runtime_error&) {
            rethrownInWorker = true;
        }
        throw std::logic_error("worker");
    });
    thread.OnTerminate = [&] { ended = true; };
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(rethrownInWorker);
    EXPECT_TRUE(ended);
    // The logic_error that left the work function is kept by the thread, and the end handler still
    // ran.
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::logic_error);
}

TEST(ThreadTest, SleepEndsOnTerminateOrAtTheDeadline) {
    bool terminated = false;
    LambdaThread sleeper([&](LambdaThread& self) {
        terminated = self.SleepUntilTerminated(std::chrono::steady_clock::now() + 1h);
    });
    sleeper.Start();
    // With the deadline an hour away only this call can end the sleep, even when it comes before
    // the worker has begun sleeping.
    sleeper.Terminate();
    sleeper.WaitFor();
    EXPECT_TRUE(terminated);

    LambdaThread timer([&](LambdaThread& self) {
        terminated = self.SleepUntilTerminated(std::chrono::steady_clock::now() + 20ms);
    });
    timer.Start();
    timer.WaitFor();
    EXPECT_FALSE(terminated);
}

TEST(ThreadTest, WaitForOnAnotherThreadJustBlocks) {
    LambdaThread inner([](LambdaThread& self) {
        self.SleepUntilTerminated(std::chrono::steady_clock::now() + 50ms);
    });
    LambdaThread outer([&](LambdaThread&) {
        inner.Start();
        inner.WaitFor();
        EXPECT_TRUE(inner.Finished());
    });
    outer.Start();
    outer.WaitFor();
}
