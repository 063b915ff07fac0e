/*
 * Checks the fixed look of the wait window, and that its animation still advances while the main
 * thread is inside a worker's WaitFor.
 */
#include "gui/WaitWindow.h"

#include <QFrame>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/qt/AviPlayer.h"
#include "platform/Thread.h"

namespace {

// A worker that only takes time, as a slow fetch does.
class SlowWorker : public Thread {
  public:
    // Waits here, in the derived class, because Execute must have returned before this part of the
    // object is destroyed.
    ~SlowWorker() override { WaitFor(); }

  protected:
    void Execute() override { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }
};

TEST(WaitWindow, BorderlessOnTopAndPlayingItsClip) {
    TFormWaitAnim window;
    window.show();
    EXPECT_EQ(window.size(), QSize(173, 27));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(191, 205, 240));
    EXPECT_EQ(window.Panel1->geometry(), QRect(0, 0, 173, 27));
    // Two pixels stay free on each side: 173 - 4 by 27 - 4.
    EXPECT_EQ(window.Animate1->size(), QSize(169, 23));
    EXPECT_EQ(window.Animate1->FrameCount(), 12);
    EXPECT_EQ(window.Animate1->FrameSize(), QSize(160, 11));
    EXPECT_TRUE(window.Animate1->Active());
}

TEST(WaitWindow, KeepsMovingWhileTheMainThreadWaitsForAWorker) {
    TFormWaitAnim window;
    window.show();
    const int before = window.Animate1->CurrentFrame();
    SlowWorker worker;
    worker.Start();
    worker.WaitFor();
    // No events are processed by the test itself, so the frame has to change during WaitFor.
    EXPECT_NE(window.Animate1->CurrentFrame(), before);
}

}  // namespace
