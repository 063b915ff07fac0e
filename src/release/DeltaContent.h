// What goes into a delta release, worked out from unpacked copies of the two releases: every
// file of the new one kept, patched or added, every file of the old one it lacks deleted.
// Blocking disk access; the changed files are patched on worker threads, one per core, each
// holding the two versions of its file and their suffix array, and started only while the
// estimated memory of the files in flight stays under a budget (a file over the budget runs
// alone). The result does not depend on the order the workers finish in.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "release/DeltaManifest.h"
#include "release/PatchChoice.h"
#include "release/ReleaseManifest.h"

struct TreeFile {
    TArchiveDigest Digest;
    unsigned Mode = 0;
};
// Every regular file below a folder, by its relative "/" separated path.
using FileTree = std::map<std::string, TreeFile>;

// The files below `root` (ending in "/"); none, with `error`, when one cannot be read.
std::optional<FileTree> ReadFileTree(const std::string& root, std::string& error);

// For the publisher and the benchmark: what each changed file's two patches came to.
struct PatchSizes {
    std::string Path;
    std::size_t PrefixSize = 0;
    std::size_t SuffixArraySize = 0;  // 0 when none could be made
    PatchKind Chosen = PatchKind::ZstdPrefix;
};

// Writes the delta's content into `folder` (ending in "/"): the manifest (`header` with the
// entries), one patch per changed file and the added files. A file for which `whole` is true
// travels whole, as an added one, even where the old release holds it: the user's files,
// whose installed copies the updater cannot check. Each changed file's patch is the smaller of
// its two kinds; `sizes`, when given, receives both sizes of each, in path order. `workers`
// patch side by side (0: one per core). Empty when done, else why not.
std::string WriteDeltaContent(const std::string& oldRoot, const FileTree& oldTree,
                              const std::string& newRoot, const FileTree& newTree,
                              const TDeltaManifest& header, const std::string& folder,
                              const std::function<bool(const std::string&)>& whole = {},
                              std::vector<PatchSizes>* sizes = nullptr, unsigned workers = 0);
