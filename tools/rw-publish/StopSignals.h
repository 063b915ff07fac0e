// The stop signals of a foreground command (Ctrl+C, SIGTERM) and the end of its child, taken
// by waiting for them instead of by handlers, so the wait sleeps. Calling thread only.
#pragma once

#include <memory>

namespace rw::publish {

class StopSignals {
  public:
    // Blocks SIGINT, SIGTERM and SIGCHLD for the calling thread.
    StopSignals();
    // Drops a stop signal that was already answered, so it does not end the process on the
    // way out, then gives the thread its mask back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop signal arrived and waits to be taken.
    bool StopAsked() const;
    enum class Event { Stop, ChildChanged };
    // Sleeps until a stop signal or the news of a child that changed.
    Event Wait() const;
    // In a forked child before it execs: the mask the thread had before.
    void RestoreInChild() const;

  private:
    struct Masks;
    std::unique_ptr<Masks> masks_;
};

}  // namespace rw::publish
