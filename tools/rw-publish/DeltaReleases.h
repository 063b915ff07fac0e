// The delta releases of a new release: for each of the last releases the site holds, a stored
// ZIP `from-<old>.zip` with a manifest, one patch per changed file (the smaller of zstd's and
// a suffix-array patch, made on every core) and the added files whole. Each is made from the
// published archives of both releases, applied to a fresh unpack of the old one and compared
// file by file before it is kept; one that is not much smaller than the full release is
// dropped. Blocking, calling thread; reads the site and
// writes only below the folders it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Outcome.h"

namespace rw::publish {

// How many earlier releases get a delta to the new one.
inline constexpr std::size_t kDeltaSources = 3;
// A delta above this share of the full release's size is not offered.
inline constexpr double kDeltaLimit = 0.70;

struct DeltaPlan {
    std::string ReleasesFolder;  // the site's releases of the application: <folder>/releases
    std::string NewVersion;
    std::string NewRelease;  // the staged folder with the new release's archives
    std::vector<std::string> NewArchives;
    std::string WorkFolder;  // an empty scratch folder, removed by the caller
    // The --keep masks: files the updater never overwrites travel whole, since the installed
    // copies are the user's and no patch can start from them.
    std::vector<std::string> KeepMasks{};
    std::function<void(const std::string&)> Progress = [](const std::string&) {};  // a line each
};

struct MadeDeltas {
    std::vector<std::string> Sources;  // the versions a delta was made from, newest first
    std::vector<std::string> Files;    // "from-<version>.zip", written into NewRelease
    std::vector<std::string> Notes;    // for the publisher: why a release got no delta
};

// The versions below `releasesFolder` older than `newVersion`, newest first, at most `count`.
std::vector<std::string> DeltaSources(const std::string& releasesFolder,
                                      const std::string& newVersion, std::size_t count);

// Makes the deltas; fails only when the new release itself cannot be read.
Result<MadeDeltas> MakeDeltas(const DeltaPlan& plan);

}  // namespace rw::publish
