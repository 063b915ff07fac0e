// The marks of a start watch, in ExeDir beside the upgrade lock: the commit of an upgrade
// that kept a restore point leaves the version whose first launch is watched; a watched
// launch that ends at once with a crash or a non-zero status leaves the version that did not
// start, for the next start to offer the return. Each mark holds one version and a newline.
//
// Main thread; small reads and writes of the disk. Looking for a mark is one stat.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/Process.h"

inline constexpr const char* kStartWatchName = ".renew-warden-start-watch";
inline constexpr const char* kFailedStartName = ".renew-warden-failed-start";

// The text of a mark for `version`. Pure.
std::string VersionMarkText(const std::string& version);

// The version the mark `name` in exeDir (ending in "/") holds; empty when there is none.
std::string ReadVersionMark(const std::string& exeDir, const char* name);

// Writes or removes the mark. False when it cannot be written.
bool WriteVersionMark(const std::string& exeDir, const char* name, const std::string& version);
void RemoveVersionMark(const std::string& exeDir, const char* name);

// A first launch being watched: the program, its version and when the watch ends.
struct TStartWatch {
    std::unique_ptr<TWatchedProcess> Program;
    std::string Version;
    std::chrono::steady_clock::time_point Deadline;
};
