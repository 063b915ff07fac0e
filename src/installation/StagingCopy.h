// The staged release of a user's instance taken over by the instance that installs it for
// all users: copied out of the user's folder, which nothing here trusts, into the
// installation's own staging folder, which the user cannot write, and checked there.
//
// Blocking disk access; main thread.
#pragma once

#include <string>
#include <vector>

#include "core/StepOutcome.h"
#include "release/ReleaseManifest.h"

// Empties the staging folder of `exeDir` and copies into it each of `names` (and its
// ".minisig") from the staging folder of `sourceBase`. Each file must be a regular file (a
// link is refused), each archive of its digest's size and SHA-256 once copied, each signature
// of at most 8 KiB. Failed, naming the file, at the first that is not; the signatures are the
// caller's to verify.
StepOutcome CopyStagedFiles(const std::string& sourceBase, const std::string& exeDir,
                            const std::vector<std::string>& names,
                            const std::vector<TArchiveDigest>& digests);
