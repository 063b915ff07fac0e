// What the updater does at start, before it looks for a release: it finishes an upgrade that
// a crash or a kill interrupted (back to the old installation before the commit point,
// forward to the new one after it), removes what earlier runs left behind, and completes a
// replacement of its own files that was not carried out. It says what it did in the upgrade
// log.
//
// Main thread; blocking disk access; no network, no window of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TStartupRecovery {
    enum class Kind {
        GoOn,        // the installation is whole: the start goes on
        InProgress,  // another updater upgrades this installation: start nothing
        Failed,      // the installation could not be made whole: start nothing
        // An installation this user cannot change holds what an interrupted installation
        // for all users left: only an instance started with the administrator's consent can
        // finish it.
        NeedsAdministrator,
    };
    Kind Outcome = Kind::GoOn;
    // For the user: why the start must not go on, or (going on) a journal that was refused.
    std::string Message;
    std::string Done;     // what was repaired, for the log; empty when nothing was
};

// The recovery of the installation exeDir (ending in "/"), whose updater's executable is
// exeFileName; `appName` names the application in messages when the lock's holder does not.
// Half-written replacements of the files `replacedElsewhere` (outside exeDir: the
// application's configuration file, the backup archive) are removed with those in exeDir.
TStartupRecovery RecoverInstallation(const std::string& exeDir, const std::string& exeFileName,
                                     const std::string& appName,
                                     const std::vector<std::string>& replacedElsewhere = {});

// The start-up's call: the recovery of the running updater's installation, logged; when the
// start must not go on, `tell(caption, text)` shows why and the result is false. A refused
// journal is told too, and the start goes on.
bool FinishInterruptedUpgrade(
    const std::function<void(const std::string& caption, const std::string& text)>& tell);
