#include "upgrade/ObsoleteFiles.h"

#include <algorithm>
#include <optional>

#include "archive/PathContainment.h"
#include "platform/FileEntries.h"
#include "platform/FileNamePattern.h"

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The folders below `parent` whose names match `pattern` (ASCII case ignored, as the
// server's masks are), sorted so the order does not depend on the disk.
std::vector<std::string> MatchingFolders(const std::string& parent, const std::string& pattern) {
    std::vector<std::string> matches;
    const std::optional<std::vector<std::string>> names =
        FolderEntryNames(parent.empty() ? "." : parent);
    if (!names) return matches;
    for (const std::string& name : *names) {
        if (MatchesShellPattern(name, pattern, true)) matches.push_back(parent + name);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

// A real folder (not a link to one) whose real path lies strictly inside `exeDir`.
bool IsOwnSubfolder(const std::string& exeDir, const std::string& path) {
    const std::optional<TEntryStatus> status = EntryStatus(path);
    if (!status || status->kind != TEntryKind::Folder) return false;
    return rw::archive::ResolvesInsideFolder(exeDir, path);
}

}  // namespace

void RemoveObsoleteFiles(const std::string& exeDir, const std::vector<std::string>& entries,
                         const std::function<bool(const std::string&)>& removeFile) {
    for (const std::string& entry : entries) {
        const auto path = rw::archive::PathInsideFolder(exeDir, entry);
        // The folder that holds the file must be ours; the file itself may be a link, and
        // unlinking removes only the link.
        if (!path || !rw::archive::ResolvesInsideFolder(exeDir, FolderOf(*path))) continue;
        const std::optional<TEntryStatus> status = EntryStatus(*path);
        if (!status || status->kind == TEntryKind::Folder) continue;
        // A read-only file stays, as the system's own delete refuses it.
        if (status->kind == TEntryKind::File && (status->permissions & 0200) == 0) continue;
        removeFile(*path);
    }
}

void RemoveObsoleteFolders(const std::string& exeDir, const std::vector<std::string>& entries,
                           const std::function<bool(const std::string&)>& deleteFolder) {
    for (const std::string& entry : entries) {
        auto path = rw::archive::PathInsideFolder(exeDir, entry);
        if (!path) continue;
        while (path->size() > exeDir.size() && path->back() == '/') path->pop_back();
        const size_t slash = path->find_last_of('/');
        const std::string parent = path->substr(0, slash + 1);
        const std::string last = path->substr(slash + 1);
        const std::vector<std::string> targets =
            HasWildcard(last) ? MatchingFolders(parent, last) : std::vector<std::string>{*path};
        for (const std::string& target : targets)
            if (IsOwnSubfolder(exeDir, target)) deleteFolder(target);
    }
}
