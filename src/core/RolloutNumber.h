// The installation's place in a staged rollout: a number from 0 to 9999 drawn once and kept in
// its own small file in the installation, apart from the settings the publisher's installer
// writes; for an installation the user cannot write, in a file of the user's own state folder
// named for the installation. It never leaves the machine; the updater compares it with a
// release's signed share.
//
// Main thread; blocking disk access on the calling thread.
#pragma once

#include <string>

#include "platform/SystemPaths.h"

inline constexpr const char* kRolloutNumberFileName = ".renew-warden.rollout";
inline constexpr int kRolloutNumberCount = 10000;  // numbers 0 .. 9999

// The number kept in `folder` (ending in "/"). Where the folder holds none (missing or
// damaged), the user's copy for this installation in `userFolder` (ending in "/"; none when
// empty) is taken, else a number is drawn from the system's random source; it is kept in the
// installation, or in the user's copy when the installation cannot be written. A number that
// can be kept in neither is still used for this run: the next run draws again, which only
// moves this installation within the rollout.
int InstallationRolloutNumber(const std::string& folder,
                              const std::string& userFolder = UserStateFolder());

// The name of the user's copy of the number of the installation in `folder`: a hash of the
// folder's path, so installations side by side each keep their own.
std::string UserRolloutCopyName(const std::string& folder);

// The number a rollout file's text holds; -1 when it holds none (damaged, out of range).
int ParseRolloutNumber(const std::string& text);

// Whether an installation with `number` is inside a rollout to `percent` of installations.
inline bool InsideRollout(int number, int percent) { return number < percent * 100; }

// The share of installations a release is offered to, as read from its signed action list
// (release/RolloutShare.h reads and verifies it).
struct RolloutShare {
    int Percent = 100;
    std::string Fault;  // why the share cannot be trusted; empty when Percent holds
};
