// The installation's restore point: what the last upgrade set aside (the files it replaced
// and removed) with the record of that transaction in the journal's format, kept by its
// commit in a folder beside the staging folder until the next commit replaces it. Restoring
// is a transaction of its own: the upgrade's files set aside, the old ones moved back, the
// old version written with the commit. Renames only, never a copy of the data.
//
// Blocking disk access on the calling thread; the caller holds the upgrade lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/DeclinedVersion.h"
#include "installation/InstallTransaction.h"
#include "installation/TransactionJournal.h"

// The restore point's folder in ExeDir, its record and the folder of its copies.
inline constexpr const char* kRestorePointFolderName = ".renew-warden-previous/";
inline constexpr const char* kRestoreJournalName = "restore.journal";
inline constexpr const char* kRestoreAsideName = "aside";

struct RestorePoint {
    JournalContents Upgrade;  // the transaction that made it: its plan and its changes
    const std::string& InstalledVersion() const { return Upgrade.Plan.NewVersion; }
    const std::string& PreviousVersion() const { return Upgrade.Plan.OldVersion; }
};

// The restore point of the installation exeDir (ending in "/"), checked whole: its record
// committed, every copy it names there, and the installed version the one its upgrade wrote.
// None, with `problem` saying why for the user, when there is none or it is damaged;
// `missing` tells the two apart.
std::optional<RestorePoint> ReadRestorePoint(const std::string& exeDir, std::string& problem,
                                             bool* missing = nullptr);

// The room the restore point's copies take of their own, in bytes (a copy that is also linked
// elsewhere counts nothing); 0 when there is none.
std::uint64_t RestorePointBytes(const std::string& exeDir);


// Returns the installation to the restore point's version as one transaction in
// place.StagingFolder, crash-safe like an upgrade (RecoverTransaction finishes or undoes it).
// Committed: the previous version is back, the restore point is used up and the version left
// is remembered as declined. Failed, with the reason and nothing changed, when there is no
// usable restore point or a step cannot be made. The publisher keys stay as they are.
TransactionEnd RestorePrevious(const TransactionPlace& place);
