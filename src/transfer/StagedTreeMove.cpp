/*
 * Walks the staged tree and renames its files into the target one at a time. MoveFolder recurses
 * through the folders and hands everything else to MoveFile; both tell the journal of a change
 * before making it. The first failure stores its text in error_, and the false result travels up
 * through the recursion to MoveStagedTree, which returns that text.
 */
#include "transfer/StagedTreeMove.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "transfer/ArchiveStepEvents.h"
#include "transfer/TreeWalk.h"

namespace {

class TreeMove {
  public:
    TreeMove(std::string targetRoot, ITreeChangeJournal& journal,
             const std::function<bool(const std::string&)>& keepsExecutableBits)
        : targetRoot_(std::move(targetRoot)),
          journal_(journal),
          keepsExecutableBits_(keepsExecutableBits) {}

    bool MoveFolder(const std::string& staged, const std::string& relative);
    const std::string& Error() const { return error_; }

  private:
    // Returns false so that a caller can record the reason and leave in one statement.
    bool Fail(const std::string& relative, const std::string& reason) {
        error_ = "Cannot install " + Quoted(relative) + ": " + reason;
        return false;
    }
    // Reads the errno left by the journal, so it must be called straight after the journal call
    // that failed.
    bool JournalFailed(const std::string& relative) {
        return Fail(relative, std::string("cannot write the journal: ") + std::strerror(errno));
    }
    bool MoveFile(const std::string& staged, const std::string& relative);

    std::string targetRoot_;
    ITreeChangeJournal& journal_;
    // Only a reference is held, so the caller's function must outlive this object.
    const std::function<bool(const std::string&)>& keepsExecutableBits_;
    std::string error_;
};

// `staged` ends in "/", and `relative` is either empty (the root) or ends in "/", because names
// are appended to both without a separator. The staged folders themselves stay behind; only what
// they hold is moved.
bool TreeMove::MoveFolder(const std::string& staged, const std::string& relative) {
    std::vector<std::string> names;
    if (!ListFolder(staged, names)) return Fail(relative, std::strerror(errno));
    for (const std::string& name : names) {
        const std::string from = staged + name;
        const std::string path = relative + name;
        const std::optional<TEntryStatus> st = EntryStatus(from);
        if (!st) return Fail(path, std::strerror(errno));
        if (st->kind != TEntryKind::Folder) {
            if (!MoveFile(from, path)) return false;
            continue;
        }
        const std::string target = targetRoot_ + path;
        if (const std::optional<TEntryStatus> existing = FollowedEntryStatus(target)) {
            if (existing->kind != TEntryKind::Folder)
                return Fail(path + "/", "a file of that name is in the way");
        } else if (errno != ENOENT) {
            return Fail(path + "/", std::strerror(errno));
        } else {
            // A crash between the record and the making leaves a record without a folder, never a
            // new folder without a record.
            if (!journal_.WillMakeFolder(path)) return JournalFailed(path + "/");
            // The mask keeps the plain permission bits and drops set-user-ID, set-group-ID and
            // sticky. A folder that already exists keeps its own mode.
            if (!MakeFolder(target, st->permissions & 0777))
                return Fail(path + "/", std::strerror(errno));
        }
        if (!MoveFolder(from + "/", path + "/")) return false;
    }
    return true;
}

bool TreeMove::MoveFile(const std::string& staged, const std::string& relative) {
    const std::string target = targetRoot_ + relative;
    const std::optional<TEntryStatus> existing = EntryStatus(target);
    if (!existing) {
        if (errno != ENOENT) return Fail(relative, std::strerror(errno));
        if (!journal_.WillAdd(relative)) return JournalFailed(relative);
        if (!MoveReplacing(staged, target)) return Fail(relative, std::strerror(errno));
        return true;
    }
    if (existing->kind == TEntryKind::Folder)
        return Fail(relative, "a folder of that name is in the way");

    // Adds the old file's executable bits to the staged one while it is still in staging: 0644
    // replacing 0755 becomes 0644 | 0111 = 0755. It has to happen before the renames, as the old
    // file's status is read from the target path.
    if (existing->kind == TEntryKind::File && (existing->permissions & 0111) &&
        keepsExecutableBits_(relative)) {
        if (const std::optional<TEntryStatus> mine = FollowedEntryStatus(staged))
            SetPermissions(staged, mine->permissions | (existing->permissions & 0111));
    }
    std::string aside;
    if (!journal_.WillReplace(relative, aside)) return JournalFailed(relative);
    // From here until the second rename the target path has no file. OldFileAside tells the
    // journal of this gap; if the second rename fails, the old file stays at `aside`.
    if (!MoveReplacing(target, aside)) return Fail(relative, std::strerror(errno));
    journal_.OldFileAside();
    if (!MoveReplacing(staged, target)) return Fail(relative, std::strerror(errno));
    return true;
}

}  // namespace

TreeMoveResult MoveStagedTree(
    const std::string& stagedRoot, const std::string& targetRoot, ITreeChangeJournal& journal,
    const std::function<bool(const std::string& relativePath)>& keepsExecutableBits) {
    TreeMove move(targetRoot, journal, keepsExecutableBits);
    if (move.MoveFolder(stagedRoot, "")) return {true, {}};
    return {false, move.Error()};
}
