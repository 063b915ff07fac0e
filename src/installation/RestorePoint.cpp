#include "installation/RestorePoint.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/Settings.h"
#include "core/StartWatch.h"
#include "core/StepOutcome.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "platform/Utf8Path.h"
#include "release/RelativePaths.h"

namespace {

using Kind = JournalRecord::Kind;

bool Exists(const std::string& path) { return EntryStatus(path).has_value(); }

bool IsFolder(const std::string& path) {
    const std::optional<TEntryStatus> status = EntryStatus(path);
    return status && status->kind == TEntryKind::Folder;
}

// Where a set-aside copy of the upgrade lies now, relative to ExeDir.
std::string CopyOf(const JournalRecord& record) { return kRestorePointFolderName + record.Aside; }

bool MovesACopy(const JournalRecord& record) {
    return record.What == Kind::Replace || record.What == Kind::Remove;
}

// Why the record cannot be restored from; empty when it can.
std::string Damage(const std::string& exeDir, const JournalContents& upgrade) {
    if (!upgrade.Committed()) return "its record was never committed";
    for (const JournalRecord& record : upgrade.Records) {
        if (record.What != Kind::Replace && record.What != Kind::Remove &&
            record.What != Kind::Add && record.What != Kind::MadeFolder)
            continue;
        if (!StaysInside(record.Path) || NormalisedRelative(record.Path) != record.Path)
            return "it names the path " + Quoted(record.Path) + " outside the installation";
        if (!MovesACopy(record)) continue;
        if (!StaysInside(record.Aside) || !record.Aside.starts_with(std::string(kRestoreAsideName) + "/"))
            return "it names the copy " + Quoted(record.Aside) + " outside it";
        if (!Exists(exeDir + CopyOf(record)))
            return "the copy of " + Quoted(record.Path) + " is missing";
    }
    const TransactionPlan& plan = upgrade.Plan;
    if (!plan.ConfigFile.empty()) {
        const std::string installed = InstalledVersionIn(plan.ConfigFile, plan.VersionKey);
        if (installed != plan.NewVersion)
            return "it was kept when " + plan.NewVersion + " was installed, but " +
                   (installed.empty() ? std::string("no version") : installed) +
                   " is installed now";
    }
    return {};
}

}  // namespace

std::optional<RestorePoint> ReadRestorePoint(const std::string& exeDir, std::string& problem,
                                             bool* missing) {
    const std::string folder = exeDir + kRestorePointFolderName;
    const std::string record = folder + kRestoreJournalName;
    if (missing) *missing = false;
    if (!Exists(record)) {
        if (missing) *missing = true;
        problem = "There is no previous version to return to in " + Quoted(exeDir) + ".";
        return std::nullopt;
    }
    std::optional<JournalContents> upgrade;
    try {
        upgrade = ParseJournal(ReadFileBytes(record));
    } catch (const std::exception& error) {
        problem = "The previous version kept in " + Quoted(folder) + " cannot be read: " + error.what();
        return std::nullopt;
    }
    std::string damage = upgrade ? Damage(exeDir, *upgrade) : "its record cannot be read";
    if (!damage.empty()) {
        problem = "The previous version kept in " + Quoted(folder) + " is damaged: " + damage + ".";
        return std::nullopt;
    }
    return RestorePoint{std::move(*upgrade)};
}

std::uint64_t RestorePointBytes(const std::string& exeDir) {
    std::uint64_t bytes = 0;
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator it(Utf8Path(exeDir + kRestorePointFolderName), error), end;
         !error && it != end; it.increment(error)) {
        if (it->symlink_status(error).type() != fs::file_type::regular) continue;
        // A copy still linked from the installation (an unchanged file a delta linked into
        // the release) takes no room of its own.
        if (it->hard_link_count(error) > 1 || error) {
            error.clear();
            continue;
        }
        const std::uintmax_t size = it->file_size(error);
        if (!error) bytes += size;
        error.clear();
    }
    return bytes;
}

TransactionEnd RestorePrevious(const TransactionPlace& place) {
    std::string problem;
    const std::optional<RestorePoint> point = ReadRestorePoint(place.ExeDir, problem);
    if (!point) return {TransactionEnd::Kind::Failed, problem};
    const TransactionPlan& upgrade = point->Upgrade.Plan;
    // The restore's own copies of the upgrade's files leave with its commit: a restore keeps
    // nothing to go forward to, the next upgrade does that.
    TransactionPlace restore = place;
    restore.KeepPrevious = false;
    std::string error;
    std::optional<TInstallTransaction> transaction = TInstallTransaction::Begin(
        restore, {upgrade.ConfigFile, upgrade.VersionKey, upgrade.NewVersion, upgrade.OldVersion},
        error);
    if (!transaction) return {TransactionEnd::Kind::Failed, "Cannot restore: " + error};
    const auto failed = [&](const std::string& why) {
        const TransactionEnd undone = transaction->RollBack();
        return TransactionEnd{TransactionEnd::Kind::Failed,
                              why + (undone.Ok() ? "" : "; " + undone.Text)};
    };
    // The upgrade's changes undone last first, in three journalled batches, since what the
    // later ones do depends on the disk the earlier ones leave: the upgrade's files go (and
    // what they replaced comes back), then its folders once empty, then what it removed.
    using Step = TInstallTransaction::RestoreStep;
    const std::vector<JournalRecord>& records = point->Upgrade.Records;
    const auto batch = [&](auto&& stepOf) {
        std::vector<Step> steps;
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (std::optional<Step> step = stepOf(*it, place.ExeDir + it->Path)) steps.push_back(*step);
        return steps.empty() || transaction->Restore(steps);
    };
    const bool restored =
        batch([](const JournalRecord& record, const std::string& target) -> std::optional<Step> {
            if (record.What == Kind::Add && Exists(target) && !IsFolder(target))
                return Step{record.Path, true, {}};
            if (record.What == Kind::Replace)
                return Step{record.Path, Exists(target), CopyOf(record)};
            return std::nullopt;
        }) &&
        // A folder the user filled since stays, with the user's files. Deeper folders come
        // first, so a folder that holds only folders going with it goes too.
        batch([going = std::set<std::string>{}](const JournalRecord& record,
                                                const std::string& target) mutable
              -> std::optional<Step> {
            if (record.What != Kind::MadeFolder || !IsFolder(target)) return std::nullopt;
            const auto names = FolderEntryNames(target);
            if (!names) return std::nullopt;
            for (const std::string& name : *names)
                if (!going.contains(record.Path + "/" + name)) return std::nullopt;
            going.insert(record.Path);
            return Step{record.Path, true, {}};
        }) &&
        batch([](const JournalRecord& record, const std::string& target) -> std::optional<Step> {
            if (record.What == Kind::Remove) return Step{record.Path, Exists(target), CopyOf(record)};
            return std::nullopt;
        });
    if (!restored) return failed(transaction->SetAsideError());
    if (!transaction->WriteAtCommit(kDeclinedVersionName, VersionMarkText(upgrade.NewVersion)))
        return failed(std::string("Cannot restore: cannot write the journal: ") + std::strerror(errno));
    return transaction->Commit();
}
