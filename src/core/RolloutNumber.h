// The installation's place in a staged rollout: a number from 0 to 9999 drawn once and kept in
// its own small file in the installation, apart from the settings the publisher's installer
// writes; for an installation the user cannot write, in a file of the user's own state folder
// named for the installation. It never leaves the machine; the updater compares it with a
// release's signed share.
//
// Main thread; blocking disk access on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// folder's path, so installations side by side each keep their own, with `extension`.
std::string UserRolloutCopyName(const std::string& folder,
                                std::string_view extension = ".rollout");

// Where a small file of the installation's rollout state lives, by the number's rules: in the
// installation, or for an installation the user cannot write, in the user's own state folder.
struct RolloutFilePlaces {
    std::string installation;  // `folder` + the file's name
    std::string user;          // the user's copy; empty when the system names no user folder
};

// The places of the file `name` of the installation in `folder` (ending in "/"), its user's
// copy named by UserRolloutCopyName with `extension` in `userFolder` (ending in "/").
RolloutFilePlaces RolloutFilePlacesOf(const std::string& folder, const std::string& name,
                                      std::string_view extension,
                                      const std::string& userFolder = UserStateFolder());

// The bytes of the file at one place; none when it is missing, not a regular file (a link
// is not followed) or cannot be read.
std::optional<std::string> ReadRolloutFile(const std::string& path);

// Replaces the file at `path` with `text` whole (a new file renamed over it, so a crash
// leaves the old one or the new one); false when it cannot be written.
bool KeepRolloutFile(const std::string& path, const std::string& text);

// Keeps `text` in the installation's place, else `userText` in the user's copy (its folder made
// when missing); false when neither can be written.
bool KeepRolloutFileSomewhere(const RolloutFilePlaces& places, const std::string& text,
                              const std::string& userText);

// Removes the file from both places; what cannot be removed stays.
void RemoveRolloutFile(const RolloutFilePlaces& places);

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
