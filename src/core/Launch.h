// Unit launch: starting the managed application.
#pragma once

#include <string>

// How a launch went.
struct TLaunchResult {
    enum class Outcome {
        Started,
        NotWanted,  // the priority code says not to start it
        Failed,     // why says what stopped it
    };
    Outcome outcome = Outcome::Failed;
    // For Failed: one sentence for the user, naming the program or folder and the setting
    // that names it.
    std::string why;

    bool Started() const { return outcome == Outcome::Started; }
};

// Starts the managed application as configured, with UpdaterState.PassedArguments after its
// configured parameters; never waits for it. The first launch after an upgrade that left a
// start-watch mark (StartWatch.h) starts it as a child kept in UpdaterState.StartWatch, for
// FinishStartWatch, and removes the mark; any other launch only looks for the mark.
TLaunchResult LaunchManagedApplication();

// When the last launch is watched: waits, with no window, until the program ends or the
// start_watch seconds since its start are up. A crash or a non-zero status within them is
// recorded as a failed start (kFailedStartName) and logged. Returns at once otherwise.
void FinishStartWatch();
