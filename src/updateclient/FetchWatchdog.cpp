#include "updateclient/FetchWatchdog.h"

#include <chrono>

void TWait::Execute() {
    // The steady clock, so that setting the system clock neither ends nor stretches the wait.
    SleepUntilTerminated(std::chrono::steady_clock::now() + std::chrono::seconds(Seconds));
}
