#include "platform/qt/QtEventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

QtEventLoopAttachment::QtEventLoopAttachment() { MainThreadQueue::SetEventLoop(this); }

QtEventLoopAttachment::~QtEventLoopAttachment() { MainThreadQueue::SetEventLoop(nullptr); }

void QtEventLoopAttachment::Wake() {
    // A queued call both ends a WaitForEvents and serves the queue from Qt's own loops.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { MainThreadQueue::RunPending(); }, Qt::QueuedConnection);
}

void QtEventLoopAttachment::WaitForEvents() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
}
