#include "installation/StagingFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/FileEntries.h"
#include "platform/Utf8Path.h"
#include "installation/InstallTransaction.h"
#include "installation/ParallelRemoval.h"
#include "release/RelativePaths.h"

namespace fs = std::filesystem;

std::string StagingFolder(const std::string& exeDir) { return exeDir + kStagingFolderName; }

bool PrepareStagingFolder(const std::string& exeDir) {
    const std::string folder = StagingFolder(exeDir);
    // The set-aside copies of an unfinished installation are the only ones left.
    if (HasUnfinishedTransaction(folder)) return false;
    RemoveStagingFolder(exeDir);
    // Made private at once, so the folder is never open to others, not even for a moment.
    return MakePrivateFolder(folder);
}

void RemoveStagingFolder(const std::string& exeDir) {
    std::string folder = StagingFolder(exeDir);
    if (HasUnfinishedTransaction(folder)) return;
    folder.pop_back();  // without the slash, so a link is removed and not followed
    RemoveTreeTogether(folder);
}

std::optional<std::string> StagedPath(const std::string& exeDir, const std::string& name) {
    // The same rules as the installation's, which finds the files by them.
    if (!StaysInside(name)) return std::nullopt;
    const std::string relative = NormalisedRelative(name);
    // A folder, not a file.
    if (relative.ends_with('/') || relative == "." || relative.ends_with("/.")) return std::nullopt;
    return StagingFolder(exeDir) + relative;
}
