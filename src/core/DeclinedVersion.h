// The version an installation returned from (after a failed start, a withdrawal or by
// hand): the release check offers it, or an older one, no more; a newer release is offered
// as ever. The restore writes it with its commit, in ExeDir beside the upgrade lock.
//
// Main thread; one small read of the disk.
#pragma once

#include <string>

inline constexpr const char* kDeclinedVersionName = ".renew-warden-declined";

// The version a restore left in exeDir (ending in "/"); empty when none was.
std::string DeclinedVersion(const std::string& exeDir);

// The text the restore writes for `version`. Pure.
std::string DeclinedVersionText(const std::string& version);
