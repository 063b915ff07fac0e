// Returning the installation to the version its last upgrade replaced, from its restore
// point: for "--restore-previous", the question after a failed start and a withdrawn
// release; and whether a server's older release comes with the publisher's withdrawal. An interrupted upgrade is finished first; the upgrade lock is held while the
// restore runs; the upgrade log says what was done.
//
// Main thread; blocking disk access; no network, no window.
#pragma once

#include <optional>
#include <string>

struct TPreviousVersions {
    std::string Installed;  // the version the last upgrade installed
    std::string Previous;   // the version it replaced, which the restore point holds
};

// The versions of the installation exeDir's restore point (ending in "/"); none when it has
// no usable one.
std::optional<TPreviousVersions> RestorableVersions(const std::string& exeDir);

struct TPreviousVersionReturn {
    bool Done = false;
    std::string Message;  // for the user: what was done, or why nothing was
};

// Restores the previous version of exeDir's application `appName`. Not done, with a message
// that says why and nothing changed, when there is no restore point, it is damaged, another
// updater holds the installation or a step of the restore fails.
TPreviousVersionReturn ReturnToPreviousVersion(const std::string& exeDir,
                                               const std::string& appName);

// The same for an upgrade that holds the installation's lock already and has recovered it:
// a withdrawn release returned from inside the upgrade.
TPreviousVersionReturn ReturnToPreviousVersionLocked(const std::string& exeDir,
                                                     const std::string& appName);

// Why `list` and `signature` (requests 3 and 4 as a server sent them with an older release)
// do not withdraw UpdaterState's installed version of its application in favour of the
// release offered (ReleaseVersion), checked with its publisher keys; empty when they do.
std::string WithdrawalOfInstalledFault(const std::string& list, const std::string& signature);
