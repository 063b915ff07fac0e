// The check of a downloaded release before anything of the installation changes: every
// archive in the staging folder must pass the publisher's signature.
//
// Contract: blocks while it reads the archives; any thread; touches nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/StepOutcome.h"

// The release a signature must name in its trusted comment.
struct ReleaseIdentity {
    std::string AppName;
    std::string Version;
};

// Done when every archive of releaseFiles (relative to stagingFolder, ending in "/") passes
// the check against publisherKeys (the release_public_key setting) and, where `release` is
// given, its signature names that file of that application and version; failed, with a text
// naming the first archive that does not and why, otherwise. An empty list is done.
StepOutcome VerifyStagedRelease(const std::vector<std::string>& releaseFiles,
                                const std::string& stagingFolder, const std::string& publisherKeys,
                                const std::optional<ReleaseIdentity>& release = std::nullopt);
