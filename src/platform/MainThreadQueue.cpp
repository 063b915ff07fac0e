#include "platform/MainThreadQueue.h"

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
    MainThreadQueue::EventLoop* loop = nullptr;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThreadId = std::this_thread::get_id();

// Wakes whoever waits for the queue: a sleeping WaitUntil, or the attached event loop, which
// may be sitting in a loop of its own (a modal window) rather than in WaitUntil.
void WakeLocked(Queue& queue) {
    queue.changed.notify_all();
    if (queue.loop) queue.loop->Wake();
}

}  // namespace

namespace MainThreadQueue {

bool IsMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void Post(std::function<void()> call) {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.calls.push_back(std::move(call));
    WakeLocked(queue);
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
        EventLoop* loop;
        {
            std::unique_lock lock(queue.mutex);
            const auto arrived = [&] {
                return !queue.calls.empty() || queue.notifications != seen;
            };
            loop = queue.loop;
            if (!loop) {
                queue.changed.wait(lock, arrived);
                continue;
            }
            if (arrived()) continue;
        }
        // What arrives from here on wakes the loop, so its wait cannot miss it.
        loop->WaitForEvents();
    }
}

void Notify() {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    ++queue.notifications;
    WakeLocked(queue);
}

void SetEventLoop(EventLoop* loop) {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.loop = loop;
}

}  // namespace MainThreadQueue
