// What goes into a delta release, worked out from unpacked copies of the two releases: every
// file of the new one kept, patched or added, every file of the old one it lacks deleted.
// Blocking disk access on the calling thread; holds the two versions of one changed file in
// memory at a time (the publisher's side).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "release/DeltaManifest.h"
#include "release/ReleaseManifest.h"

struct TreeFile {
    TArchiveDigest Digest;
    unsigned Mode = 0;
};
// Every regular file below a folder, by its relative "/" separated path.
using FileTree = std::map<std::string, TreeFile>;

// The files below `root` (ending in "/"); none, with `error`, when one cannot be read.
std::optional<FileTree> ReadFileTree(const std::string& root, std::string& error);

// Writes the delta's content into `folder` (ending in "/"): the manifest (`header` with the
// entries), one patch per changed file and the added files. A file for which `whole` is true
// travels whole, as an added one, even where the old release holds it: the user's files,
// whose installed copies the updater cannot check. Empty when done, else why not.
std::string WriteDeltaContent(const std::string& oldRoot, const FileTree& oldTree,
                              const std::string& newRoot, const FileTree& newTree,
                              const TDeltaManifest& header, const std::string& folder,
                              const std::function<bool(const std::string&)>& whole = {});
