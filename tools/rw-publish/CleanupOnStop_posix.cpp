#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "CleanupOnStop.h"

namespace rw::publish {

struct CleanupOnStop::Watch {
    std::function<void()> cleanup;
    std::mutex busy;
    std::atomic<bool> ended{false};
    sigset_t stops;
    sigset_t previous;
    std::thread waiter;

    void Wait() {
        int signal = 0;
        while (sigwait(&stops, &signal) != 0) {
        }
        if (ended) return;  // the wake-up of the destructor
        const std::lock_guard hold(busy);
        cleanup();
        std::cerr << "rw-publish: stopped; what it had prepared is removed" << std::endl;
        ::_exit(kStoppedStatus);
    }
};

CleanupOnStop::CleanupOnStop(std::function<void()> cleanup) : watch_(std::make_unique<Watch>()) {
    watch_->cleanup = std::move(cleanup);
    sigemptyset(&watch_->stops);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&watch_->stops, stop);
    // Blocked here, the signals wait for the waiter, whichever thread they were sent to.
    ::pthread_sigmask(SIG_BLOCK, &watch_->stops, &watch_->previous);
    watch_->waiter = std::thread([watch = watch_.get()] { watch->Wait(); });
}

CleanupOnStop::~CleanupOnStop() {
    {
        // A stop that is being handled ends the program before this goes on.
        const std::lock_guard hold(watch_->busy);
        watch_->ended = true;
    }
    ::pthread_kill(watch_->waiter.native_handle(), SIGHUP);
    watch_->waiter.join();
    ::pthread_sigmask(SIG_SETMASK, &watch_->previous, nullptr);
}

std::unique_lock<std::mutex> CleanupOnStop::Hold() { return std::unique_lock(watch_->busy); }

}  // namespace rw::publish
