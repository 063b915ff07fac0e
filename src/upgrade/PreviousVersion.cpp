/*
 * Restores the previous version in two layers. The outer function first lets recovery settle an
 * interrupted upgrade, then takes the upgrade lock and calls the inner one, which relies on its
 * caller for both steps. The inner one reads the restore point, runs the restore and clears
 * leftovers only after a commit. The withdrawal check stands apart and draws on the global
 * UpdaterState.
 */
#include "upgrade/PreviousVersion.h"

#include "core/Folders.h"
#include "core/StartWatch.h"
#include "core/UpdaterState.h"
#include "core/UpgradeLogFile.h"
#include "installation/RestorePoint.h"
#include "installation/StagingFolder.h"
#include "release/ReleaseWithdrawal.h"
#include "upgrade/UpgradeLock.h"
#include "upgrade/UpgradeRecovery.h"

namespace {

// Gives the log and the user the same text, so the two cannot disagree.
TPreviousVersionReturn Logged(const std::string& exeDir, bool done, const std::string& message) {
    LogOutsideUpgrade(UpgradeLogPath(exeDir), "Return to the previous version", message);
    return {done, message};
}

}  // namespace

std::optional<TPreviousVersions> RestorableVersions(const std::string& exeDir) {
    std::string problem;
    // The reason for a failed read is dropped here; callers learn only that there is nothing to
    // restore.
    const std::optional<RestorePoint> point = ReadRestorePoint(exeDir, problem);
    if (!point) return std::nullopt;
    return TPreviousVersions{point->InstalledVersion(), point->PreviousVersion()};
}

TPreviousVersionReturn ReturnToPreviousVersion(const std::string& exeDir,
                                               const std::string& appName) {
    const std::string name = appName.empty() ? "the application" : appName;
    const TStartupRecovery recovery = RecoverInstallation(exeDir, ExeFileName(), name);
    if (!recovery.Done.empty())
        LogOutsideUpgrade(UpgradeLogPath(exeDir), "Recovery at start", recovery.Done);
    if (recovery.Outcome != TStartupRecovery::Kind::GoOn) return {false, recovery.Message};

    bool busy = false;
    std::string holder;
    // The lock stays in this scope until the return, so it covers the whole restore below.
    const std::optional<TFileLock> lock = TakeUpgradeLock(exeDir, name, busy, holder);
    if (!lock)
        return {false, busy ? UpdateInProgressMessage(holder.empty() ? name : holder)
                            : "The installation " + exeDir + " cannot be changed: its lock " +
                                  kUpgradeLockFileName + " cannot be made."};
    return ReturnToPreviousVersionLocked(exeDir, appName);
}

TPreviousVersionReturn ReturnToPreviousVersionLocked(const std::string& exeDir,
                                                     const std::string& appName) {
    const std::string name = appName.empty() ? "the application" : appName;
    std::string problem;
    const std::optional<RestorePoint> point = ReadRestorePoint(exeDir, problem);
    if (!point) return Logged(exeDir, false, problem);
    const TransactionEnd end = RestorePrevious({exeDir, StagingFolder(exeDir), true, {}});
    // Any end but Committed leaves the staging folder and the version marks as they are.
    if (end.Outcome != TransactionEnd::Kind::Committed)
        return Logged(exeDir, false,
                      "Cannot return " + name + " to version " + point->PreviousVersion() + ": " +
                          end.Text);
    RemoveStagingFolder(exeDir);
    // Whatever was noted of the version left goes with it.
    RemoveVersionMark(exeDir, kStartWatchName);
    RemoveVersionMark(exeDir, kFailedStartName);
    // Both versions come from the point read before the restore: with 2.1 installed over 2.0, this
    // says back at 2.0 and 2.1 not offered.
    return Logged(exeDir, true,
                  name + " is back at version " + point->PreviousVersion() + "; version " +
                      point->InstalledVersion() + " is not offered again until a newer one is.");
}

// UpdaterState must already hold the offered release, since its ReleaseVersion is compared along
// with InstalledVersion.
std::string WithdrawalOfInstalledFault(const std::string& list, const std::string& signature) {
    return WithdrawalFault(list, signature, UpdaterState.ReleasePublicKey, UpdaterState.AppName,
                           UpdaterState.ReleaseVersion, UpdaterState.InstalledVersion);
}
