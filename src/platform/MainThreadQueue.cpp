#include "platform/MainThreadQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    std::uint64_t notifications = 0;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThreadId = std::this_thread::get_id();

// With a Qt application the main thread may sit in Qt's event loop (a modal window): a
// queued Qt call wakes it and runs our queue there.
void WakeQt() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { MainThreadQueue::RunPending(); }, Qt::QueuedConnection);
}

}  // namespace

namespace MainThreadQueue {

bool IsMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void Post(std::function<void()> call) {
    Queue& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        queue.calls.push_back(std::move(call));
    }
    queue.changed.notify_all();
    WakeQt();
}

std::size_t RunPending() {
    Queue& queue = TheQueue();
    std::size_t count = 0;
    while (true) {
        std::function<void()> call;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.calls.empty()) return count;
            call = std::move(queue.calls.front());
            queue.calls.pop_front();
        }
        call();
        ++count;
    }
}

void WaitUntil(const std::function<bool()>& done) {
    Queue& queue = TheQueue();
    while (true) {
        std::uint64_t seen;
        {
            std::lock_guard lock(queue.mutex);
            seen = queue.notifications;
        }
        RunPending();
        if (done()) return;
        if (QCoreApplication::instance()) {
            // Returns once an event has been handled; Notify and Post post one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::WaitForMoreEvents);
        } else {
            std::unique_lock lock(queue.mutex);
            queue.changed.wait(lock,
                               [&] { return !queue.calls.empty() || queue.notifications != seen; });
        }
    }
}

void Notify() {
    Queue& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        ++queue.notifications;
    }
    queue.changed.notify_all();
    WakeQt();
}

}  // namespace MainThreadQueue
