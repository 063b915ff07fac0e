// A stop asked from outside (Ctrl+C, SIGTERM or SIGHUP; on Windows Ctrl+C, Ctrl+Break or
// closing the console) while long work runs: the cleanup runs, then the program ends with
// status 130, so nothing half made stays behind. The cleanup runs on a thread of its own;
// the working thread keeps it waiting while it holds Hold(), for steps that must not be cut
// in half.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace rw::publish {

class CleanupOnStop {
  public:
    // Watches for a stop from now on. On Linux it blocks the stop signals for the calling
    // thread and every thread it starts later: create it before any other thread.
    explicit CleanupOnStop(std::function<void()> cleanup);
    // Stops watching; a stop that came meanwhile then ends the program as it normally would.
    ~CleanupOnStop();
    CleanupOnStop(const CleanupOnStop&) = delete;
    CleanupOnStop& operator=(const CleanupOnStop&) = delete;

    // While the lock lives, a stop waits.
    std::unique_lock<std::mutex> Hold();

    struct Watch;

  private:
    std::unique_ptr<Watch> watch_;
};

// The exit status of a program that a stop ended.
inline constexpr int kStoppedStatus = 130;

}  // namespace rw::publish
