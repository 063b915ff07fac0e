// The check of a downloaded release before anything of the installation changes: every
// archive in the staging folder must pass the publisher's signature.
//
// Contract: blocks while it reads the archives; any thread; touches nothing.
#pragma once

#include <string>
#include <vector>

#include "core/StepOutcome.h"

// Done when every archive of releaseFiles (relative to stagingFolder, ending in "/") passes
// the check against publisherKeys (the release_public_key setting); failed, with a text
// naming the first archive that does not and why, otherwise. An empty list is done.
StepOutcome VerifyStagedRelease(const std::vector<std::string>& releaseFiles,
                                const std::string& stagingFolder,
                                const std::string& publisherKeys);
