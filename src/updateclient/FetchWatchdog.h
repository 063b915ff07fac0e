// Unit wait (class TWait): the watchdog of one update-server fetch.
//
// Sleeps on its own thread until told to stop (Terminate) or until its time is up, then
// ends; its end handler (OnTerminate) runs on the main thread either way.
#pragma once

#include <cstdint>

#include "platform/Thread.h"

class TWait : public Thread {
  public:
    // Created suspended. A limit given as a negative number arrives here wrapped to a huge
    // one: such a watchdog has no deadline in practice.
    explicit TWait(uint32_t seconds) : Seconds(seconds) {}
    ~TWait() override { WaitFor(); }

    const uint32_t Seconds;

  protected:
    void Execute() override;
};
