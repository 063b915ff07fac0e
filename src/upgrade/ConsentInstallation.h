// The user's side of an installation for all users: the installation's own updater started
// a second time with the administrator's consent ("--install-release", ElevatedInstallation.h),
// its progress and status lines relayed from the file it writes, and how it ended.
//
// Main thread; blocks until the second instance has ended, running queued main-thread calls
// and keeping the windows painting meanwhile. The prompt may wait on the user for as long as
// the user lets it.
#pragma once

#include <functional>
#include <string>

#include "upgrade/ElevatedInstallation.h"

struct TConsentInstall {
    enum class Kind {
        Installed,     // the second instance installed the release
        NotInstalled,  // it ran and did not: Status says where it stopped
        Refused,       // the consent was refused: it did not run
        NoOneToAsk,    // nothing could show the prompt (no polkit agent): it did not run
        NotStarted,    // it could not be started: Error says why
    };
    Kind Outcome = Kind::NotStarted;
    std::string Status;  // its last status lines
    std::string Error;  // why, when it did not run or could not be followed
};

// Starts `program` (the installation's own updater) for `request` with consent; hands each
// new state of its progress file in `exeDir` to `progress` on the main thread. When no one
// could be asked, Error says so for the user, naming `appName`.
TConsentInstall RunInstallationWithConsent(const std::string& program, const std::string& exeDir,
                                   const std::string& appName, const TElevatedRequest& request,
                                   const std::function<void(const TInstallProgress&)>& progress);

// Starts `program` (the installation's own updater) with consent to finish an installation
// that an instance started so left unfinished, and waits for it. Empty when it finished it;
// otherwise why not, for the user.
std::string RunRecoveryWithConsent(const std::string& program, const std::string& appName);
