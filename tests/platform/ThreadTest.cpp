#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>

#include "platform/MainThreadQueue.h"

namespace {

using namespace std::chrono_literals;

// A thread whose work is a function, for the tests.
class LambdaThread : public Thread {
  public:
    explicit LambdaThread(std::function<void(LambdaThread&)> work) : work_(std::move(work)) {}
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
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(events, (std::vector<std::string>{"synchronized", "terminated"}));
}

TEST(ThreadTest, NoExceptionLeavesTheThread) {
    bool rethrownInWorker = false;
    bool ended = false;
    LambdaThread thread([&](LambdaThread& self) {
        try {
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
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::logic_error);
}

TEST(ThreadTest, SleepEndsOnTerminateOrAtTheDeadline) {
    bool terminated = false;
    LambdaThread sleeper([&](LambdaThread& self) {
        terminated = self.SleepUntilTerminated(std::chrono::steady_clock::now() + 1h);
    });
    sleeper.Start();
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

TEST(ThreadTest, WaitForKeepsTheQtEventLoopTurning) {
    int argc = 1;
    char name[] = "platform_thread_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    bool ran = false;
    LambdaThread thread([&](LambdaThread& self) {
        self.SleepUntilTerminated(std::chrono::steady_clock::now() + 200ms);
        self.Synchronize([&] { ran = true; });
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_GT(ticks, 3);  // timers (and so animations) went on during the wait
}
