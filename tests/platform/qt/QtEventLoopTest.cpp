// Qt's event loop serving the main-thread queue (attached by the test program's entry):
// waits for workers keep timers, and so animations, turning, and calls posted from workers
// run while the main thread sits in a loop of Qt's own, as under a modal window.
#include "platform/qt/QtEventLoop.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/Thread.h"

namespace {

using namespace std::chrono_literals;

// Sleeps, then runs `call` on the main thread.
class SleepThenCall : public Thread {
  public:
    SleepThenCall(std::chrono::milliseconds sleep, std::function<void()> call)
        : sleep_(sleep), call_(std::move(call)) {}
    ~SleepThenCall() override { WaitFor(); }

  protected:
    void Execute() override {
        SleepUntilTerminated(std::chrono::steady_clock::now() + sleep_);
        Synchronize(call_);
    }

  private:
    const std::chrono::milliseconds sleep_;
    const std::function<void()> call_;
};

TEST(QtEventLoop, WaitForKeepsTimersTurning) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    bool ran = false;
    SleepThenCall worker(200ms, [&] { ran = true; });
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_GT(ticks, 3);
}

TEST(QtEventLoop, PostedCallsRunInsideQtsOwnLoop) {
    QEventLoop loop;
    QTimer::singleShot(10s, &loop, [&] { loop.exit(-1); });  // ends the test if it hangs
    std::thread poster([&] { MainThreadQueue::Post([&] { loop.exit(3); }); });
    EXPECT_EQ(loop.exec(), 3);
    poster.join();
}

TEST(QtEventLoop, BlockingCallsFromWorkersRunInsideQtsOwnLoop) {
    QEventLoop loop;
    QTimer::singleShot(10s, &loop, [&] { loop.exit(-1); });
    SleepThenCall worker(20ms, [&] { loop.exit(4); });
    worker.Start();
    EXPECT_EQ(loop.exec(), 4);
}

}  // namespace
