// The upgrade's changes to the installation folder as one transaction: obsolete files and
// folders set aside, the release's files moved in, the new version written, all recorded in
// a journal in the staging folder before each change. Until the commit point everything can
// be put back; after it, only finishing is left: the set-aside copies become the restore
// point (RestorePoint.h) or leave for good. A crash at any point is repaired by
// RecoverTransaction at the next start. A restore is a transaction of the same kind.
//
// Contract: blocks on the disk; main thread; one transaction per installation at a time
// (the caller holds the upgrade lock). The staging folder lies on the volume of ExeDir.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installation/StagedTreeMove.h"
#include "installation/TransactionJournal.h"

// Where a failure can be injected: the journal's write and flush, and each kind of move.
enum class TransactionFault { JournalWrite, JournalFlush, SetAsideMove, TreeMove };

struct TransactionPlace {
    std::string ExeDir;         // the installation folder, ending in "/"
    std::string StagingFolder;  // ending in "/", inside ExeDir or on its volume
    // Whether the journal, the staged files and the changed folders are flushed to the disk;
    // off only to measure what durability costs.
    bool Sync = true;
    // For tests only: called at each point a crash may hit (after each record is on the
    // disk, after each move, and between the two renames of a replaced file).
    std::function<void()> CrashPoint;
    // For tests only: the errno value the named step fails with instead of being made; 0
    // lets it run. A flush fault comes after the bytes were written.
    std::function<int(TransactionFault)> InjectFault = {};
    // Whether the commit keeps the set-aside copies and the old version as the installation's
    // restore point (replacing the one before) instead of letting them go. Recorded in the
    // journal, so a recovery after a crash keeps them too.
    bool KeepPrevious = false;
};

// How a commit, a rollback or a recovery ended.
struct TransactionEnd {
    // Refused: the journal names a path outside the installation and the staging folder, or
    // the staging folder is a link; nothing was done by it, and it was set aside.
    enum class Kind { Nothing, Committed, RolledBack, Failed, Refused };
    Kind Outcome = Kind::Nothing;
    std::string Text;  // what was done, or why it could not be, naming the paths
    // Committed while keeping the restore point: the room its copies take (moved, not copied).
    std::optional<std::uint64_t> KeptBytes = {};
    bool Ok() const { return Outcome != Kind::Failed; }
};

// Where a refused journal is kept, in ExeDir, for whoever looks into what planted it.
inline constexpr const char* kRefusedJournalName = ".renew-warden-refused.journal";

// The journal's path for an installation.
std::string JournalPath(const std::string& stagingFolder);

// True when the staging folder holds a journal of a transaction not yet finished.
bool HasUnfinishedTransaction(const std::string& stagingFolder);

class TInstallTransaction : private ITreeChangeJournal {
  public:
    // Writes the plan to a new journal. None, with `error` saying why, when it cannot (an
    // earlier transaction not yet recovered included).
    static std::optional<TInstallTransaction> Begin(const TransactionPlace& place,
                                                    const TransactionPlan& plan,
                                                    std::string& error);

    TInstallTransaction(TInstallTransaction&&) = default;
    TInstallTransaction& operator=(TInstallTransaction&&) = default;

    // Sets the obsolete file or folder `path` (below ExeDir, never the staging folder) aside.
    // False when it stays where it is: SetAsideError() then says why when it could not be
    // moved or journalled, and is empty when there was nothing of ours to set aside. A path
    // whose folder leads outside ExeDir through a link fails, naming the link.
    bool SetAside(const std::string& path);
    const std::string& SetAsideError() const { return setAsideError_; }

    // Writes `text` to ExeDir + `relative` (replacing it, never through a link) once the
    // commit point is reached, by the commit or by the recovery that finishes it, so that
    // what the file announces comes with the transaction. Recorded before the commit point;
    // false (errno set) when the journal cannot take it.
    bool WriteAtCommit(const std::string& relative, const std::string& text);

    // One step of a restore: what stands at ExeDir + Relative goes aside (when SetAside), then
    // the restore point's copy ExeDir + PointCopy comes back there (when not empty).
    struct RestoreStep {
        std::string Relative;
        bool SetAside = false;
        std::string PointCopy;
    };
    // Journals the steps in one record, as the moves of a release are, then makes them in
    // order: the recovery looks at the disk to tell which were made. False, naming the path in
    // SetAsideError(), when one cannot be journalled or made; the changes then stay until
    // RollBack.
    bool Restore(const std::vector<RestoreStep>& steps);

    // Moves the staged tree in. The new files need not be on the disk yet: before the commit
    // a rollback removes them, and the commit flushes them with the moves. On a failure the
    // changes stay until RollBack.
    TreeMoveResult MoveIn(const std::string& stagedRoot,
                          const std::function<bool(const std::string&)>& keepsExecutableBits);

    // Writes the new version (when the plan names a configuration file), then the commit
    // point, then lets the set-aside copies go (folders to the trash, files deleted) and
    // removes the journal. When the version cannot be written everything is rolled back and
    // the end is Failed with the reason; Committed otherwise.
    TransactionEnd Commit();

    // Puts everything back as it was. Failed, naming each path that could not be put back and
    // where its old copy is kept, when one change cannot be undone; the journal then stays for
    // the next start.
    TransactionEnd RollBack();

  private:
    TInstallTransaction(TransactionPlace place, TransactionPlan plan, TTransactionJournal journal)
        : place_(std::move(place)), contents_{std::move(plan), {}}, journal_(std::move(journal)) {}

    bool Record(std::vector<JournalRecord> records);
    bool Record(const JournalRecord& record) { return Record(std::vector{record}); }
    // A place in the aside folder no other record names.
    std::string AsideName(std::size_t offset = 0) const;
    bool FailSetAside(std::string reason);
    // Replaces the journal on the disk by one that holds what contents_ holds.
    bool RewriteJournal();

    bool WillChange(std::vector<TreeChange>& changes) override;
    void BetweenChanges() override;
    int InjectedMoveFault() override;

    TransactionPlace place_;
    JournalContents contents_;
    std::string setAsideError_;
    // Closed before the journal is dropped: Windows deletes no file that is still open.
    std::optional<TTransactionJournal> journal_;
};

// Finishes what a journal in the staging folder left: back to the old installation when the
// commit point was not reached, forward to the new one when it was. Nothing when there is no
// journal. Failed, with the reason, when a change cannot be undone or finished. Refused,
// with the reason and where the journal now lies, when the journal names a path outside the
// installation or the staging folder (links followed) or the staging folder is a link: such
// a journal is moved aside untouched into ExeDir (RefusedJournalName) and nothing is done.
TransactionEnd RecoverTransaction(const TransactionPlace& place);
