// Qt's event loop as the main-thread queue's event loop: while attached, the main thread's
// waits keep windows painting and animating, and queued calls also run when the main thread
// sits in a loop of Qt's own (a modal window).
#pragma once

#include "platform/MainThreadQueue.h"

// Attaches itself to the main-thread queue for its lifetime. Main thread; create it after
// the application object and destroy it before that goes.
class QtEventLoopAttachment : public MainThreadQueue::EventLoop {
  public:
    QtEventLoopAttachment();
    ~QtEventLoopAttachment() override;
    QtEventLoopAttachment(const QtEventLoopAttachment&) = delete;
    QtEventLoopAttachment& operator=(const QtEventLoopAttachment&) = delete;

    void Wake() override;
    void WaitForEvents() override;
};
