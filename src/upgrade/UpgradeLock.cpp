/*
 * Takes the installation's lock without waiting and words the message for an updater that finds it
 * taken.
 */
#include "upgrade/UpgradeLock.h"

std::optional<TFileLock> TakeUpgradeLock(const std::string& exeDir, const std::string& appName,
                                         bool& busy, std::string& holder) {
    const std::string path = exeDir + kUpgradeLockFileName;
    std::optional<TFileLock> lock = TFileLock::TryTake(path, appName, &busy);
    // When the lock is not busy, holder keeps the caller's value.
    if (busy) holder = TFileLock::HolderOf(path);
    return lock;
}

std::string UpdateInProgressMessage(const std::string& appName) {
    return "An update of " + appName + " is in progress";
}
