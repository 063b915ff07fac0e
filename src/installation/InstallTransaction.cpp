#include "installation/InstallTransaction.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "archive/PathContainment.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "documents/ProfileFile.h"
#include "platform/Utf8Path.h"
#include "installation/ArchiveStepEvents.h"
#include "installation/ParallelRemoval.h"
#include "installation/RestorePoint.h"
#include "release/RelativePaths.h"

namespace {

using Kind = JournalRecord::Kind;

constexpr const char* kAsideFolder = "aside/";

bool Exists(const std::string& path) { return EntryStatus(path).has_value(); }

bool IsFolder(const std::string& path) {
    const std::optional<TEntryStatus> status = EntryStatus(path);
    return status && status->kind == TEntryKind::Folder;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('/') + 1);
}

// Why `path` (a full path below `root`) may not be changed by the transaction: its folder,
// links followed, leads outside `root`. Empty when it stays inside. The entry itself may be a
// link: a rename or an unlink changes only the link.
std::string LinkFault(const std::string& root, const std::string& path) {
    if (rw::archive::ResolvesInsideFolder(root, FolderOf(path))) return {};
    // Name the link: the shortest leading part of the folder that resolves outside.
    std::string prefix = root;
    const std::string rest = FolderOf(path).substr(root.size());
    for (std::size_t slash = rest.find('/'); slash != std::string::npos;
         slash = rest.find('/', slash + 1)) {
        prefix = root + rest.substr(0, slash);
        if (!rw::archive::ResolvesInsideFolder(root, prefix)) break;
    }
    return Quoted(prefix) + " is a link that leads outside " + Quoted(root);
}

// A relative path of the journal as the transaction writes them: inside, in its plain form.
bool PlainInside(const std::string& relative) {
    return StaysInside(relative) && NormalisedRelative(relative) == relative &&
           !relative.ends_with('/');
}

// Why the journal may not be acted on: a path it names lies outside the installation or the
// staging folder, as written or through a link. Empty when every path stays inside.
std::string JournalFault(const TransactionPlace& place, const JournalContents& contents) {
    const auto outside = [](const std::string& what, const std::string& path) {
        return "it names " + what + " " + Quoted(path) + " outside the installation";
    };
    // The files a commit writes into: the application's configuration and the settings.
    const std::pair<const char*, const std::string&> written[] = {
        {"configuration file", contents.Plan.ConfigFile},
        {"settings file", contents.Plan.SettingsFile}};
    for (const auto& [what, file] : written) {
        if (file.empty()) continue;
        if (!file.starts_with(place.ExeDir) || !PlainInside(file.substr(place.ExeDir.size())))
            return outside(std::string("the ") + what, file);
        if (std::string fault = LinkFault(place.ExeDir, file); !fault.empty())
            return std::string("its ") + what + " " + Quoted(file) + ": " + fault;
    }
    for (const JournalRecord& record : contents.Records) {
        // These name no path of their own: they write into the files checked above.
        if (record.What == Kind::Version || record.What == Kind::Commit ||
            record.What == Kind::Keys || record.What == Kind::Keep)
            continue;
        if (!PlainInside(record.Path)) return outside("the path", record.Path);
        const std::string target = place.ExeDir + record.Path;
        if ((target + "/").starts_with(place.StagingFolder))
            return outside("the path", record.Path) + " (its staging folder)";
        if ((record.Path + "/").starts_with(kRestorePointFolderName))
            return outside("the path", record.Path) + " (its restore point)";
        if (std::string fault = LinkFault(place.ExeDir, target); !fault.empty())
            return "its path " + Quoted(target) + ": " + fault;
        if (record.What == Kind::Bring) {
            if (!PlainInside(record.Aside) || !record.Aside.starts_with(kRestorePointFolderName))
                return "it names the restored copy " + Quoted(record.Aside) +
                       " outside the restore point";
            if (std::string fault = LinkFault(place.ExeDir, place.ExeDir + record.Aside);
                !fault.empty())
                return "its restored copy " + Quoted(record.Aside) + ": " + fault;
            continue;
        }
        if (record.What != Kind::Replace && record.What != Kind::Remove) continue;
        const std::string aside = place.StagingFolder + record.Aside;
        if (!PlainInside(record.Aside) || !record.Aside.starts_with(kAsideFolder))
            return "it names the set-aside place " + Quoted(record.Aside) +
                   " outside the staging folder";
        if (std::string fault = LinkFault(place.StagingFolder, aside); !fault.empty())
            return "its set-aside place " + Quoted(aside) + ": " + fault;
    }
    return {};
}

// A staging folder that is a link may lead anywhere: the transaction never uses one.
bool StagingIsLink(const TransactionPlace& place) {
    std::string folder = place.StagingFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::optional<TEntryStatus> status = EntryStatus(folder);
    return status && status->kind == TEntryKind::Link;
}

// The journal moves out of the staging folder, untouched, so the clean-up that follows the
// recovery leaves it for whoever looks into it.
TransactionEnd Refuse(const TransactionPlace& place, const std::string& reason) {
    const std::string kept = place.ExeDir + kRefusedJournalName;
    if (!MoveReplacing(JournalPath(place.StagingFolder), kept))
        return {TransactionEnd::Kind::Failed, "the journal " +
                                                  Quoted(JournalPath(place.StagingFolder)) +
                                                  " was not used, since " + reason +
                                                  ", and cannot be moved aside: " +
                                                  std::strerror(errno)};
    return {TransactionEnd::Kind::Refused,
            "the journal of an upgrade was not used, since " + reason + "; it is kept as " +
                Quoted(kept)};
}

std::string LastName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

bool WriteVersion(const TransactionPlan& plan, const std::string& version, std::string& failures) {
    if (plan.ConfigFile.empty()) return true;
    if (SaveInstalledVersion(plan.ConfigFile, plan.VersionKey, version)) return true;
    failures += "; cannot write the version " + version + " into " + Quoted(plan.ConfigFile);
    return false;
}

// The release's publisher keys replace release_public_key in [server] of the updater's
// settings file, and nothing else of it.
bool WriteKeys(const TransactionPlan& plan, const std::string& keys, std::string& failures) {
    if (plan.SettingsFile.empty()) return true;
    if (WriteProfileString(plan.SettingsFile, "server", "release_public_key", keys)) return true;
    failures += "; cannot write the publisher keys into " + Quoted(plan.SettingsFile);
    return false;
}

// The journal goes last: once it is gone, nothing is left to repair. Its removal needs no
// flush: a journal that a crash brings back is finished or undone once more, which changes
// nothing, and a flush here would wait for every removal before it.
void DropJournal(const TransactionPlace& place) {
    RemoveFileEntry(JournalPath(place.StagingFolder));
    std::error_code ignored;
    std::filesystem::remove_all(Utf8Path(place.StagingFolder + kAsideFolder), ignored);
}

// Undoes the records, last first. Each undo looks at the disk, so undoing twice, or a record
// whose change a crash kept from being made, does no harm.
TransactionEnd Undo(const TransactionPlace& place, const JournalContents& contents) {
    std::string failures;
    for (auto it = contents.Records.rbegin(); it != contents.Records.rend(); ++it) {
        const std::string target = place.ExeDir + it->Path;
        const std::string aside = place.StagingFolder + it->Aside;
        switch (it->What) {
            case Kind::Version:
                WriteVersion(contents.Plan, contents.Plan.OldVersion, failures);
                break;
            case Kind::Keys:
                WriteKeys(contents.Plan, contents.Plan.OldPublisherKeys, failures);
                break;
            case Kind::Add:
                if (Exists(target) && !IsFolder(target) && !RemoveFileEntry(target))
                    failures += "; cannot remove " + Quoted(target) + " (" +
                                std::strerror(errno) + ")";
                break;
            case Kind::MadeFolder:
                if (!RemoveEmptyFolder(target) && errno != ENOENT)
                    failures += "; cannot remove the folder " + Quoted(target) + " (" +
                                std::strerror(errno) + ")";
                break;
            case Kind::Replace:
            case Kind::Remove: {
                if (!Exists(aside)) break;  // never moved, or already back
                // A replaced file's place holds the new file, or nothing when the crash came
                // between the two renames.
                if (it->What == Kind::Replace && Exists(target) && !IsFolder(target))
                    RemoveFileEntry(target);
                if (Exists(target) || !MoveReplacing(aside, target))
                    failures += "; cannot put back " + Quoted(target) + " (" +
                                (Exists(target) ? std::string("something else is there")
                                                : std::string(std::strerror(errno))) +
                                "), the old copy is kept as " + Quoted(aside);
                break;
            }
            case Kind::Bring: {
                // Still in the restore point: never brought. Else it goes back there.
                const std::string copy = place.ExeDir + it->Aside;
                if (Exists(copy) || !Exists(target)) break;
                if (!MoveReplacing(target, copy))
                    failures += "; cannot put " + Quoted(target) + " back into the restore point (" +
                                std::strerror(errno) + ")";
                break;
            }
            case Kind::Commit:
            case Kind::Keep:
            case Kind::WriteFile:  // written only after the commit point
                break;
        }
    }
    // The put-backs on the disk, in one flush as for the commit.
    if (place.Sync) SyncVolumeOf(place.ExeDir);
    if (!failures.empty()) return {TransactionEnd::Kind::Failed, failures.substr(2)};
    DropJournal(place);
    return {TransactionEnd::Kind::RolledBack, {}};
}

bool Holds(const JournalContents& contents, Kind kind) {
    for (const JournalRecord& record : contents.Records)
        if (record.What == kind) return true;
    return false;
}

// The set-aside copies and the journal that says what they were become the restore point,
// replacing the one before: renames only. Runs again after a crash: while the aside folder
// is still in the staging folder, the restore point is made from the start.
bool KeepRestorePoint(const TransactionPlace& place, const JournalContents& contents,
                      std::string& failures) {
    const std::string point = place.ExeDir + kRestorePointFolderName;
    const std::string aside = place.StagingFolder + kAsideFolder;
    if (!IsFolder(aside)) return true;  // already moved
    RemoveTreeTogether(point);  // the one before: a whole release of old copies
    const auto failed = [&](const std::string& what) {
        failures += "; cannot keep the restore point " + Quoted(point) + ": " + what + " (" +
                    std::strerror(errno) + ")";
        return false;
    };
    if (!MakeFolder(point, 0700)) return failed("cannot make it");
    std::optional<TTransactionJournal> record =
        TTransactionJournal::Create(point + kRestoreJournalName, contents.Plan, place.Sync);
    if (!record || !record->Append(contents.Records)) return failed("cannot write its record");
    record.reset();
    std::string from = aside;
    from.pop_back();
    if (!MoveReplacing(from, point + kRestoreAsideName)) return failed("cannot move the copies");
    if (place.Sync && (!SyncFolder(point) || !SyncFolder(place.StagingFolder)))
        return failed("cannot flush it");
    return true;
}

// After the commit point: the new version written (again, after a crash), the set-aside
// copies kept as the restore point or gone for good, the journal removed.
TransactionEnd Finish(const TransactionPlace& place, const JournalContents& contents) {
    std::string failures;
    WriteKeys(contents.Plan, contents.Plan.NewPublisherKeys, failures);
    WriteVersion(contents.Plan, contents.Plan.NewVersion, failures);
    for (const JournalRecord& record : contents.Records) {
        if (record.What != Kind::WriteFile) continue;
        const std::string path = place.ExeDir + record.Path;
        try {
            ReplaceOwnFile(path, record.Aside);
            if (place.Sync && (!SyncFile(path) || !SyncFolder(FolderOf(path))))
                failures += "; cannot flush " + Quoted(path) + " (" + std::strerror(errno) + ")";
        } catch (const std::exception& error) {
            failures += std::string("; ") + error.what();
        }
    }
    // A restore point that cannot be made is given up, never the commit: the installation is
    // whole without it, and a start must not stop for want of it.
    std::string notKept;
    const bool keep = Holds(contents, Kind::Keep) && KeepRestorePoint(place, contents, notKept);
    if (!keep) {
        // An older restore point no longer fits the installation; a restore's own is used up.
        RemoveTreeTogether(place.ExeDir + kRestorePointFolderName);
    }
    std::vector<std::string> asideFiles;
    for (const JournalRecord& record : contents.Records) {
        if (keep) break;
        const std::string aside = place.StagingFolder + record.Aside;
        if (record.What == Kind::Remove && IsFolder(aside)) {
            DeleteFolder(aside);  // the trash, where the user can still find it
        } else if ((record.What == Kind::Remove || record.What == Kind::Replace) &&
                   Exists(aside)) {
            asideFiles.push_back(aside);
        }
    }
    // A whole release of old copies: one after the other they may take seconds.
    RemoveEntriesTogether(asideFiles);
    if (!failures.empty()) return {TransactionEnd::Kind::Failed, failures.substr(2)};
    DropJournal(place);
    TransactionEnd end{TransactionEnd::Kind::Committed, notKept.empty() ? "" : notKept.substr(2)};
    if (keep) end.KeptBytes = RestorePointBytes(place.ExeDir);
    return end;
}

}  // namespace

std::string JournalPath(const std::string& stagingFolder) {
    return stagingFolder + kJournalFileName;
}

bool HasUnfinishedTransaction(const std::string& stagingFolder) {
    return Exists(JournalPath(stagingFolder));
}

std::optional<TInstallTransaction> TInstallTransaction::Begin(const TransactionPlace& place,
                                                              const TransactionPlan& plan,
                                                              std::string& error) {
    if (StagingIsLink(place)) {
        error = "the staging folder " + Quoted(place.StagingFolder) + " is a link";
        return std::nullopt;
    }
    if (HasUnfinishedTransaction(place.StagingFolder)) {
        error = "an earlier installation was not finished";
        return std::nullopt;
    }
    // The version goes into the configuration file itself, never through a link out of the
    // installation, and the recovery accepts no other.
    if (!plan.ConfigFile.empty()) {
        if (!plan.ConfigFile.starts_with(place.ExeDir) ||
            !PlainInside(plan.ConfigFile.substr(place.ExeDir.size()))) {
            error = "the configuration file " + Quoted(plan.ConfigFile) +
                    " lies outside the installation";
            return std::nullopt;
        }
        const std::optional<TEntryStatus> config = EntryStatus(plan.ConfigFile);
        std::string fault = LinkFault(place.ExeDir, plan.ConfigFile);
        if (fault.empty() && config && config->kind == TEntryKind::Link &&
            !rw::archive::ResolvesInsideFolder(place.ExeDir, plan.ConfigFile))
            fault = Quoted(plan.ConfigFile) + " is a link that leads outside " + Quoted(place.ExeDir);
        if (!fault.empty()) {
            error = "cannot write the version: " + fault;
            return std::nullopt;
        }
    }
    MakeFolder(place.StagingFolder, 0700);  // normally there, made by the download
    const std::string aside = place.StagingFolder + kAsideFolder;
    std::error_code ignored;
    std::filesystem::remove_all(Utf8Path(aside), ignored);
    if (!MakeFolder(aside, 0700)) {
        error = "cannot make " + Quoted(aside) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const auto fault = [&](TransactionFault where) {
        return place.InjectFault ? place.InjectFault(where) : 0;
    };
    std::optional<TTransactionJournal> journal;
    if (const int injected = fault(TransactionFault::JournalWrite)) {
        errno = injected;
    } else {
        journal = TTransactionJournal::Create(JournalPath(place.StagingFolder), plan, place.Sync);
        if (const int flush = fault(TransactionFault::JournalFlush); journal && flush) {
            journal.reset();
            errno = flush;
        }
    }
    if (!journal) {
        error = "cannot write the journal " + Quoted(JournalPath(place.StagingFolder)) + ": " +
                std::strerror(errno);
        RemoveFileEntry(JournalPath(place.StagingFolder));
        return std::nullopt;
    }
    if (place.CrashPoint) place.CrashPoint();
    TInstallTransaction transaction(place, plan, std::move(*journal));
    if (place.KeepPrevious && !transaction.Record({Kind::Keep, {}, {}})) {
        error = "cannot write the journal " + Quoted(JournalPath(place.StagingFolder)) + ": " +
                std::strerror(errno);
        transaction.RollBack();
        return std::nullopt;
    }
    return transaction;
}

bool TInstallTransaction::Record(std::vector<JournalRecord> records) {
    const auto fault = [&](TransactionFault where) {
        return place_.InjectFault ? place_.InjectFault(where) : 0;
    };
    if (const int injected = fault(TransactionFault::JournalWrite)) {
        errno = injected;
        return false;
    }
    if (!journal_ || !journal_->Append(records)) return false;
    // The records may be on the disk all the same: the rollback undoes them with the rest.
    if (const int injected = fault(TransactionFault::JournalFlush)) {
        errno = injected;
        return false;
    }
    contents_.Records.insert(contents_.Records.end(), std::make_move_iterator(records.begin()),
                             std::make_move_iterator(records.end()));
    if (place_.CrashPoint) place_.CrashPoint();
    return true;
}

std::string TInstallTransaction::AsideName(std::size_t offset) const {
    return kAsideFolder + std::to_string(contents_.Records.size() + offset);
}

bool TInstallTransaction::FailSetAside(std::string reason) {
    setAsideError_ = std::move(reason);
    return false;
}

bool TInstallTransaction::SetAside(const std::string& path) {
    setAsideError_.clear();
    if (!path.starts_with(place_.ExeDir) || path.size() <= place_.ExeDir.size()) return false;
    std::string relative = path.substr(place_.ExeDir.size());
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    const std::string full = place_.ExeDir + relative;
    // The transaction's own folder never goes aside into itself, nor the restore point.
    if ((full + "/").starts_with(place_.StagingFolder) || place_.StagingFolder.starts_with(full + "/") ||
        (relative + "/").starts_with(kRestorePointFolderName))
        return false;
    if (!Exists(full)) return false;
    if (std::string fault = LinkFault(place_.ExeDir, full); !fault.empty())
        return FailSetAside("Cannot remove " + Quoted(full) + ": " + fault);
    // In a folder of its own under its own name, so the trash shows what it was.
    const std::string holder = AsideName() + "/";
    const std::string aside = holder + LastName(relative);
    const auto failed = [&](const std::string& what) {
        return FailSetAside("Cannot remove " + Quoted(full) + ": " + what + " (" +
                            std::strerror(errno) + ")");
    };
    if (!Record({Kind::Remove, relative, aside})) return failed("cannot write the journal");
    if (!MakeFolder(place_.StagingFolder + holder, 0700))
        return failed("cannot make " + Quoted(place_.StagingFolder + holder));
    if (const int injected = place_.InjectFault ? place_.InjectFault(TransactionFault::SetAsideMove) : 0)
        errno = injected;
    else if (MoveReplacing(full, place_.StagingFolder + aside))
        return true;
    return failed("cannot move it aside");
}

bool TInstallTransaction::WriteAtCommit(const std::string& relative, const std::string& text) {
    return Record({Kind::WriteFile, relative, text});
}

bool TInstallTransaction::Restore(const std::vector<RestoreStep>& steps) {
    setAsideError_.clear();
    const auto failed = [&](const std::string& path, const std::string& what) {
        return FailSetAside("Cannot restore " + Quoted(place_.ExeDir + path) + ": " + what +
                            " (" + std::strerror(errno) + ")");
    };
    // Everything checked before anything is journalled.
    std::vector<JournalRecord> records;
    for (const RestoreStep& step : steps) {
        const std::string target = place_.ExeDir + step.Relative;
        if (!PlainInside(step.Relative) || (step.Relative + "/").starts_with(kRestorePointFolderName) ||
            (target + "/").starts_with(place_.StagingFolder) ||
            (!step.PointCopy.empty() && !step.PointCopy.starts_with(kRestorePointFolderName))) {
            errno = EINVAL;
            return failed(step.Relative, "the restore point names it wrongly");
        }
        if (std::string fault = LinkFault(place_.ExeDir, target); !fault.empty()) {
            errno = ELOOP;
            return failed(step.Relative, fault);
        }
        if (step.SetAside)
            records.push_back({Kind::Remove, step.Relative,
                               AsideName(records.size()) + "/" + LastName(step.Relative)});
        if (step.PointCopy.empty()) continue;
        if (!Exists(place_.ExeDir + step.PointCopy)) {
            errno = ENOENT;
            return failed(step.Relative, "its copy " + Quoted(place_.ExeDir + step.PointCopy) +
                                             " is missing");
        }
        if (!step.SetAside && Exists(target)) {
            errno = EEXIST;
            return failed(step.Relative, "something is in its place");
        }
        records.push_back({Kind::Bring, step.Relative, step.PointCopy});
    }
    const std::size_t first = contents_.Records.size();
    if (!Record(records)) return failed(steps.empty() ? "" : steps[0].Relative, "cannot write the journal");
    const auto move = [&](const std::string& from, const std::string& to) {
        if (const int injected =
                place_.InjectFault ? place_.InjectFault(TransactionFault::SetAsideMove) : 0) {
            errno = injected;
            return false;
        }
        const bool moved = MoveReplacing(from, to);
        if (place_.CrashPoint) place_.CrashPoint();
        return moved;
    };
    for (std::size_t i = first; i < contents_.Records.size(); ++i) {
        const JournalRecord& record = contents_.Records[i];
        const std::string target = place_.ExeDir + record.Path;
        if (record.What == Kind::Remove) {
            const std::string holder = place_.StagingFolder + FolderOf(record.Aside);
            if (!MakeFolder(holder, 0700) || !move(target, place_.StagingFolder + record.Aside))
                return failed(record.Path, "cannot move it aside");
        } else if (!move(place_.ExeDir + record.Aside, target)) {
            return failed(record.Path, "cannot move it back");
        }
    }
    return true;
}

TreeMoveResult TInstallTransaction::MoveIn(
    const std::string& stagedRoot, const std::function<bool(const std::string&)>& keepsExecutableBits) {
    return MoveStagedTree(stagedRoot, place_.ExeDir, *this, keepsExecutableBits);
}

// One durable record for the whole plan: the moves themselves then need no flush each, since
// the recovery looks at the disk to tell which of them were made.
bool TInstallTransaction::WillChange(std::vector<TreeChange>& changes) {
    static constexpr Kind kKinds[] = {Kind::MadeFolder, Kind::Add, Kind::Replace};
    std::vector<JournalRecord> records;
    records.reserve(changes.size());
    for (TreeChange& change : changes) {
        JournalRecord record{kKinds[static_cast<int>(change.What)], change.Relative, {}};
        if (change.What == TreeChange::Kind::Replace) {
            record.Aside = AsideName(records.size());
            change.AsidePath = place_.StagingFolder + record.Aside;
        }
        records.push_back(std::move(record));
    }
    return Record(std::move(records));
}

void TInstallTransaction::BetweenChanges() {
    if (place_.CrashPoint) place_.CrashPoint();
}

int TInstallTransaction::InjectedMoveFault() {
    return place_.InjectFault ? place_.InjectFault(TransactionFault::TreeMove) : 0;
}

TransactionEnd TInstallTransaction::Commit() {
    // The new files' data and every rename so far on the disk, in one flush, before the
    // version and the commit point can count.
    if (place_.Sync && !SyncVolumeOf(place_.ExeDir)) {
        const std::string reason = "cannot flush " + Quoted(place_.ExeDir) + ": " + std::strerror(errno);
        TransactionEnd undone = RollBack();
        return {TransactionEnd::Kind::Failed, reason + (undone.Ok() ? "" : "; " + undone.Text)};
    }
    std::string failures;
    // The keys before the version, each recorded before it is written, so that a file that
    // refuses its write is never "undone" and the other one is.
    if (!contents_.Plan.SettingsFile.empty()) {
        if (!Record({Kind::Keys, {}, {}}) ||
            !WriteKeys(contents_.Plan, contents_.Plan.NewPublisherKeys, failures)) {
            if (!contents_.Records.empty() && contents_.Records.back().What == Kind::Keys)
                contents_.Records.pop_back();
            TransactionEnd undone = RollBack();
            if (failures.empty())
                failures = std::string("; cannot write the journal: ") + std::strerror(errno);
            return {TransactionEnd::Kind::Failed,
                    failures.substr(2) + (undone.Ok() ? "" : "; " + undone.Text)};
        }
    }
    if (!contents_.Plan.ConfigFile.empty()) {
        if (!Record({Kind::Version, {}, {}}) ||
            !WriteVersion(contents_.Plan, contents_.Plan.NewVersion, failures)) {
            // The configuration file is replaced whole or not at all: it still holds the old
            // version, which the rollback must not try to write into a file that refuses it.
            if (failures.empty())
                failures = std::string("; cannot write the journal: ") + std::strerror(errno);
            if (!contents_.Records.empty() && contents_.Records.back().What == Kind::Version)
                contents_.Records.pop_back();
            TransactionEnd undone = RollBack();
            return {TransactionEnd::Kind::Failed,
                    failures.substr(2) + (undone.Ok() ? "" : "; " + undone.Text)};
        }
    }
    if (!Record({Kind::Commit, {}, {}})) {
        const std::string reason = std::string("cannot write the journal: ") + std::strerror(errno);
        // The commit point may be on the disk all the same: a crash in the rollback would
        // then go forward from a half-undone tree. The journal is written again without it
        // first; when even that fails, nothing is undone and the next start decides.
        if (!RewriteJournal())
            return {TransactionEnd::Kind::Failed,
                    reason + "; the journal " + Quoted(JournalPath(place_.StagingFolder)) +
                        " stays for the next start"};
        TransactionEnd undone = RollBack();
        return {TransactionEnd::Kind::Failed, reason + (undone.Ok() ? "" : "; " + undone.Text)};
    }
    journal_.reset();
    return Finish(place_, contents_);
}

bool TInstallTransaction::RewriteJournal() {
    journal_.reset();
    const std::string path = JournalPath(place_.StagingFolder);
    const std::string fresh = path + ".new";
    RemoveFileEntry(fresh);
    std::optional<TTransactionJournal> journal =
        TTransactionJournal::Create(fresh, contents_.Plan, place_.Sync);
    if (!journal || (!contents_.Records.empty() && !journal->Append(contents_.Records))) {
        RemoveFileEntry(fresh);
        return false;
    }
    journal.reset();
    return MoveReplacing(fresh, path) && (!place_.Sync || SyncFolder(place_.StagingFolder));
}

TransactionEnd TInstallTransaction::RollBack() {
    journal_.reset();
    return Undo(place_, contents_);
}

TransactionEnd RecoverTransaction(const TransactionPlace& place) {
    const std::string path = JournalPath(place.StagingFolder);
    // Whatever lies behind a linked staging folder is not ours to read or act on; the link
    // itself goes with the leftovers.
    if (StagingIsLink(place))
        return {TransactionEnd::Kind::Refused,
                "the staging folder " + Quoted(place.StagingFolder) + " is a link; it was not used"};
    if (!Exists(path)) return {};
    std::string text;
    try {
        text = ReadFileBytes(path);
    } catch (const std::exception& error) {
        return {TransactionEnd::Kind::Failed, error.what()};
    }
    const std::optional<JournalContents> contents = ParseJournal(text);
    if (!contents) {
        // A journal whose plan never reached the disk: no change was made after it.
        RemoveFileEntry(path);
        return {TransactionEnd::Kind::RolledBack, {}};
    }
    if (const std::string fault = JournalFault(place, *contents); !fault.empty())
        return Refuse(place, fault);
    return contents->Committed() ? Finish(place, *contents) : Undo(place, *contents);
}
