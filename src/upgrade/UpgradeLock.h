// One updater per installation: an exclusive lock on a file in the installation folder,
// held from "Update now" to the end of the commit, and while the start-up recovery or a
// clean-up changes the folder. The holder writes the application's name into the file, so a
// second updater can say whose update runs.
//
// Blocking disk access on the calling thread; never waits for the lock.
#pragma once

#include <optional>
#include <string>

#include "platform/FileLock.h"

inline constexpr const char* kUpgradeLockFileName = ".renew-warden.lock";

// Takes the lock of the installation exeDir (ending in "/"). None when another updater holds
// it (`busy` then true, `holder` its application name) or the lock file cannot be made.
std::optional<TFileLock> TakeUpgradeLock(const std::string& exeDir, const std::string& appName,
                                         bool& busy, std::string& holder);

// What a second updater tells the user.
std::string UpdateInProgressMessage(const std::string& appName);
