/*
 * Moves a staged tree into the installation in two passes over one queue of changes. Plan walks
 * the staged folders, compares each entry with what stands at its target and queues the change
 * needed; Make hands the whole queue to the journal, then carries it out in the same order. A
 * folder is queued before its contents, so the order must not be altered. The first failure in
 * either pass leaves its text in error_ and ends the move, with the changes already made left
 * standing.
 */
#include "installation/StagedTreeMove.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/DurableFiles.h"
#include "archive/PathContainment.h"
#include "platform/FileEntries.h"
#include "installation/ArchiveStepEvents.h"
#include "installation/TreeWalk.h"

namespace {

// A change with what its making needs beyond the journal's record.
struct PlannedChange {
    // AsidePath stays empty in here: Make copies the changes out, and the journal fills in the
    // copies.
    TreeChange Change;
    std::string Staged;  // the staged file (Add, Replace)
    std::uint32_t FolderMode = 0755;
};

// Serves one move: planned_ only grows, and Make relies on a Plan that succeeded. The callable is
// held by reference, so it must outlive the object.
class TreeMove {
  public:
    TreeMove(std::string targetRoot, const std::function<bool(const std::string&)>& keepsExecutableBits)
        : targetRoot_(std::move(targetRoot)), keepsExecutableBits_(keepsExecutableBits) {}

    // Looks at both trees and lists every change, failing before any is made when one would
    // put a file over a folder or a folder over a file.
    bool Plan(const std::string& staged, const std::string& relative);
    // Records the plan in the journal, then makes the changes in order.
    bool Make(ITreeChangeJournal& journal);
    const std::string& Error() const { return error_; }

  private:
    // Returns false so that a caller can fail and return in one statement. The reason is built
    // before the call, so errno is read before anything in here can change it.
    bool Fail(const std::string& relative, const std::string& reason) {
        error_ = "Cannot install " + Quoted(relative) + ": " + reason;
        return false;
    }
    bool PlanFile(const std::string& staged, const std::string& relative);
    void Add(TreeChange::Kind what, const std::string& relative, const std::string& staged = {}) {
        planned_.push_back({{what, relative, {}}, staged});
    }

    std::string targetRoot_;
    const std::function<bool(const std::string&)>& keepsExecutableBits_;
    std::vector<PlannedChange> planned_;
    std::string error_;
};

// Calls itself for each subfolder, both paths ending in "/" except the empty relative path at the
// top. With staged "S/", the file "S/bin/tool" is reached through Plan("S/bin/", "bin/") and
// planned as "bin/tool" below targetRoot_.
bool TreeMove::Plan(const std::string& staged, const std::string& relative) {
    std::vector<std::string> names;
    if (!ListFolder(staged, names)) return Fail(relative, std::strerror(errno));
    for (const std::string& name : names) {
        const std::string from = staged + name;
        const std::string path = relative + name;
        const std::optional<TEntryStatus> st = EntryStatus(from);
        if (!st) return Fail(path, std::strerror(errno));
        if (st->kind != TEntryKind::Folder) {
            if (!PlanFile(from, path)) return false;
            continue;
        }
        const std::string target = targetRoot_ + path;
        // A folder that is already there gets no change of its own and keeps its mode; only its
        // contents are planned.
        if (const std::optional<TEntryStatus> existing = FollowedEntryStatus(target)) {
            if (existing->kind != TEntryKind::Folder)
                return Fail(path + "/", "a file of that name is in the way");
            // A link to a folder elsewhere would take the release's files out of the
            // installation; one that stays inside it is the publisher's own layout.
            if (!rw::archive::ResolvesInsideFolder(targetRoot_, target))
                return Fail(path + "/", Quoted(target) + " is a link that leads outside " +
                                            Quoted(targetRoot_));
        } else if (errno != ENOENT) {
            return Fail(path + "/", std::strerror(errno));
        } else {
            // Queued ahead of the recursion so that the parent exists when its files arrive. For a
            // wholly new "a/b/f" the queue becomes a, a/b, a/b/f. The mask drops the set-id and
            // sticky bits: 02755 is made as 0755.
            Add(TreeChange::Kind::MakeFolder, path);
            planned_.back().FolderMode = st->permissions & 0777;
        }
        if (!Plan(from + "/", path + "/")) return false;
    }
    return true;
}

// Chooses between Add and Replace by what stands at the target. Only ENOENT counts as nothing
// there: taking another error for an absent file could rename over one that was never set aside.
bool TreeMove::PlanFile(const std::string& staged, const std::string& relative) {
    const std::string target = targetRoot_ + relative;
    const std::optional<TEntryStatus> existing = EntryStatus(target);
    if (!existing) {
        if (errno != ENOENT) return Fail(relative, std::strerror(errno));
        Add(TreeChange::Kind::Add, relative, staged);
        return true;
    }
    if (existing->kind == TEntryKind::Folder)
        return Fail(relative, "a folder of that name is in the way");

    // Bits are added, never taken away: a staged 0644 over an installed 0755 becomes 0644 | 0111 =
    // 0755, over 0744 it becomes 0744. The staged file is changed, not the installed one, and the
    // rename carries the mode along.
    if (existing->kind == TEntryKind::File && (existing->permissions & 0111) &&
        keepsExecutableBits_(relative)) {
        if (const std::optional<TEntryStatus> mine = FollowedEntryStatus(staged))
            SetPermissions(staged, mine->permissions | (existing->permissions & 0111));
    }
    Add(TreeChange::Kind::Replace, relative, staged);
    return true;
}

// The journal works on a copy of the changes, matched to planned_ by index in the loop below, so
// it must keep their number and order.
bool TreeMove::Make(ITreeChangeJournal& journal) {
    std::vector<TreeChange> changes;
    changes.reserve(planned_.size());
    for (const PlannedChange& planned : planned_) changes.push_back(planned.Change);
    if (!journal.WillChange(changes)) {
        error_ = std::string("Cannot write the journal: ") + std::strerror(errno);
        return false;
    }

    // Each move, unless a test makes it fail as the disk would.
    const auto move = [&journal](const std::string& from, const std::string& to) {
        if (const int injected = journal.InjectedMoveFault()) {
            // Set so that the caller's strerror(errno) reports the injected fault like a real one.
            errno = injected;
            return false;
        }
        return MoveReplacing(from, to);
    };
    for (std::size_t i = 0; i < planned_.size(); ++i) {
        const PlannedChange& planned = planned_[i];
        const std::string& relative = planned.Change.Relative;
        const std::string target = targetRoot_ + relative;
        switch (planned.Change.What) {
            case TreeChange::Kind::MakeFolder:
                if (const int injected = journal.InjectedMoveFault()) {
                    errno = injected;
                    return Fail(relative + "/", std::strerror(errno));
                }
                if (!MakeFolder(target, planned.FolderMode))
                    return Fail(relative + "/", std::strerror(errno));
                break;
            case TreeChange::Kind::Add:
                if (!move(planned.Staged, target)) return Fail(relative, std::strerror(errno));
                break;
            case TreeChange::Kind::Replace:
                // Between these two renames nothing stands at the target. If the second fails, the
                // old file is still at AsidePath, the place the journal was told of, and can be
                // put back from there.
                if (!move(target, changes[i].AsidePath))
                    return Fail(relative, std::strerror(errno));
                journal.BetweenChanges();
                if (!move(planned.Staged, target)) return Fail(relative, std::strerror(errno));
                break;
        }
        journal.BetweenChanges();
    }
    return true;
}

}  // namespace

TreeMoveResult MoveStagedTree(
    const std::string& stagedRoot, const std::string& targetRoot, ITreeChangeJournal& journal,
    const std::function<bool(const std::string& relativePath)>& keepsExecutableBits) {
    TreeMove move(targetRoot, keepsExecutableBits);
    // The && keeps a failed plan from reaching the journal, so nothing is recorded or moved for
    // it.
    if (move.Plan(stagedRoot, "") && move.Make(journal)) return {true, {}};
    return {false, move.Error()};
}
