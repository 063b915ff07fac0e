#include "installation/InstalledFiles.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <sstream>

#include "archive/PathContainment.h"
#include "core/StepOutcome.h"
#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "platform/Utf8Path.h"
#include "release/RelativePaths.h"
#include "release/ReleaseManifest.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kListHeader = "renew-warden-files 1";


std::string FolderOf(const std::string& relative) {
    const std::size_t slash = relative.find_last_of('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The list of the installed release; none when there is none (an installation from before
// the list) or it cannot be read, which removes nothing.
std::optional<std::string> ReadInstalledList(const std::string& path) {
    try {
        return ReadOwnFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SameContent(const std::string& a, const std::string& b) {
    const std::optional<TEntryStatus> left = EntryStatus(a);
    const std::optional<TEntryStatus> right = EntryStatus(b);
    if (!left || !right || left->kind != TEntryKind::File || right->kind != TEntryKind::File ||
        left->size != right->size)
        return false;
    const std::optional<TArchiveDigest> leftDigest = FileDigestOf(a);
    const std::optional<TArchiveDigest> rightDigest = FileDigestOf(b);
    return leftDigest && rightDigest && *leftDigest == *rightDigest;
}

// The user's installed copy stays; the release's copy is dropped when it is the same, or goes
// beside it as NAME.new.
bool KeepUsersFiles(const std::string& stagedRoot, const std::set<std::string>& release,
                    const StagedTreePlace& place, std::vector<std::string>& notes,
                    std::string& error) {
    for (const std::string& path : release) {
        if (!place.Kept.Holds(path)) continue;
        const std::string installed = place.ExeDir + path;
        const std::string staged = stagedRoot + path;
        if (!EntryStatus(installed)) continue;  // missing: the release's copy is installed
        if (SameContent(installed, staged)) {
            if (!RemoveFileEntry(staged)) {
                error = "Cannot drop the release's copy of " + Quoted(path) + ": " +
                        std::strerror(errno);
                return false;
            }
            continue;
        }
        if (!MoveReplacing(staged, staged + ".new")) {
            error = "Cannot set the release's copy of " + Quoted(path) +
                    " beside it: " + std::strerror(errno);
            return false;
        }
        notes.push_back("Kept " + path + " as it is; the release's copy is " + path + ".new");
    }
    return true;
}

// A listed path the new release no longer holds, still installed as the last release left
// it, in a folder of the installation: it goes. The user's and the updater's files never do.
// Why the transaction could not set a path aside, as the end of a message.
std::string Because(const TInstallTransaction& transaction) {
    const std::string& why = transaction.SetAsideError();
    return why.empty() ? std::string() : " (" + why + ")";
}

bool Obsolete(const std::string& path, const std::set<std::string>& release,
              const StagedTreePlace& place) {
    if (!StaysInside(path) || release.contains(path) || place.Kept.Holds(path) ||
        !place.Own.OwnFileAt(path).empty() || path == kInstalledListName)
        return false;
    const std::string full = place.ExeDir + path;
    const std::optional<TEntryStatus> status = EntryStatus(full);
    if (!status || status->kind == TEntryKind::Folder) return false;
    return rw::archive::ResolvesInsideFolder(place.ExeDir, place.ExeDir + FolderOf(path));
}

// The folders above a removed file that are now empty and hold nothing of the new release,
// deepest first.
bool RemoveEmptiedFolders(const std::string& stagedRoot, const std::vector<std::string>& removed,
                          const StagedTreePlace& place, TInstallTransaction& transaction,
                          std::vector<std::string>& notes, std::string& error) {
    std::set<std::string, std::greater<>> folders;
    for (const std::string& path : removed)
        for (std::string folder = FolderOf(path); !folder.empty(); folder = FolderOf(folder))
            folders.insert(folder);
    // Longer paths of one branch sort after their parents; greater<> takes them first.
    for (const std::string& folder : folders) {
        const std::string full = place.ExeDir + folder;
        if (EntryStatus(stagedRoot + folder)) continue;  // the release fills it again
        const std::optional<TEntryStatus> status = EntryStatus(full);
        if (!status || status->kind != TEntryKind::Folder) continue;
        const auto names = FolderEntryNames(full);
        if (!names || !names->empty() || !place.Own.OwnFileAt(folder).empty()) continue;
        if (!rw::archive::ResolvesInsideFolder(place.ExeDir, full)) continue;
        if (!transaction.SetAside(full)) {
            error = "Cannot remove the folder " + Quoted(folder) +
                    ", which the release no longer holds" + Because(transaction);
            return false;
        }
        notes.push_back("Removed the emptied folder " + folder);
    }
    return true;
}

}  // namespace

std::string InstalledListText(const std::set<std::string>& files) {
    std::string text = std::string(kListHeader) + "\n";
    for (const std::string& path : files)
        if (path.find_first_of("\r\n") == std::string::npos) text += path + "\n";
    return text;
}

std::vector<std::string> ParseInstalledList(const std::string& text) {
    std::vector<std::string> paths;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kListHeader) return paths;
    while (std::getline(lines, line))
        if (!line.empty()) paths.push_back(line);
    return paths;
}

std::set<std::string> StagedFiles(const std::string& stagedRoot) {
    std::set<std::string> files;
    std::error_code failure;
    const fs::path top = Utf8Path(stagedRoot);
    for (fs::recursive_directory_iterator it(top, failure), end; !failure && it != end;
         it.increment(failure)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) continue;
        files.insert(it->path().lexically_relative(top).generic_string());
    }
    return files;
}

StepOutcome PrepareStagedTree(const std::string& stagedRoot, const StagedTreePlace& place,
                              TInstallTransaction& transaction, std::vector<std::string>& notes,
                              const std::vector<std::string>& removedBefore) {
    const std::set<std::string> release = StagedFiles(stagedRoot);
    std::string error;
    if (!KeepUsersFiles(stagedRoot, release, place, notes, error))
        return StepOutcome::Failed(error);

    // An installation from before the list has none: only the action list's removals apply.
    std::vector<std::string> removed = removedBefore;
    if (const std::optional<std::string> list =
            ReadInstalledList(place.ExeDir + kInstalledListName)) {
        for (const std::string& path : ParseInstalledList(*list)) {
            if (!Obsolete(path, release, place)) continue;
            if (!transaction.SetAside(place.ExeDir + path))
                return StepOutcome::Failed("Cannot remove " + Quoted(path) +
                                           ", which the release no longer holds" +
                                           Because(transaction));
            notes.push_back("Removed " + path + ", which the release no longer holds");
            removed.push_back(path);
        }
    }
    if (!RemoveEmptiedFolders(stagedRoot, removed, place, transaction, notes, error))
        return StepOutcome::Failed(error);

    std::set<std::string> brought;
    for (const std::string& path : release)
        if (!place.Kept.Holds(path)) brought.insert(path);
    if (!CreateNewFile(stagedRoot + kInstalledListName, InstalledListText(brought)))
        return StepOutcome::Failed("Cannot write the list of installed files " +
                                   Quoted(stagedRoot + kInstalledListName) + ": " +
                                   std::strerror(errno));
    return StepOutcome::Done();
}
