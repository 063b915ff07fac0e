// What the release dialog deletes when it closes: the downloaded release archives with their
// signatures, and the stored action list. Pure: it lists, the caller deletes.
#pragma once

#include <string>
#include <vector>

#include "upgrade/ActionList.h"

// Full paths below exeDir (which ends in "/"), in order: each safe release file, its
// ".minisig" signature, then the action list. Entries that are empty or lead outside
// exeDir are left out.
std::vector<std::string> TemporaryFilesToRemove(const std::string& exeDir,
                                                const std::vector<std::string>& releaseFiles);

// Deletes each path that is a file or a link and whose real folder lies inside the folder
// (links to elsewhere are not followed out); folders and failures are passed over.
void DeleteFilesQuietly(const std::string& folder, const std::vector<std::string>& paths);
