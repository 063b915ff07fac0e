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
// configured parameters; never waits for it.
TLaunchResult LaunchManagedApplication();
