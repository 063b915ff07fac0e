#include "upgrade/UpgradeRecovery.h"

#include <filesystem>

#include "core/Folders.h"
#include "platform/ChangeAccess.h"
#include "platform/Utf8Path.h"
#include "upgrade/ConsentInstallation.h"
#include "documents/ProfileFile.h"
#include "installation/CurrentVersionBackup.h"
#include "installation/InstallTransaction.h"
#include "installation/StagingFolder.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/TemporaryFiles.h"
#include "upgrade/UpgradeLock.h"
#include "upgrade/UpgradeLog.h"

TStartupRecovery RecoverInstallation(const std::string& exeDir, const std::string& exeFileName,
                                     const std::string& appName,
                                     const std::vector<std::string>& replacedElsewhere) {
    TStartupRecovery recovery;
    bool busy = false;
    std::string holder;
    const std::optional<TFileLock> lock = TakeUpgradeLock(exeDir, appName, busy, holder);
    if (busy) {
        recovery.Outcome = TStartupRecovery::Kind::InProgress;
        recovery.Message = UpdateInProgressMessage(holder.empty() ? appName : holder);
        return recovery;
    }
    if (!lock) {
        // Without a lock file the folder cannot be written by this user: no upgrade of the
        // user's can have changed it, but one run for all users may have. Its staging folder,
        // which the user cannot look into, stays only when that one was interrupted.
        std::error_code ignored;
        if (!CanChangeFolder(exeDir) &&
            std::filesystem::exists(
                std::filesystem::symlink_status(Utf8Path(StagingFolder(exeDir)), ignored)))
            recovery.Outcome = TStartupRecovery::Kind::NeedsAdministrator;
        return recovery;
    }

    const TransactionEnd end = RecoverTransaction({exeDir, StagingFolder(exeDir), true, {}});
    switch (end.Outcome) {
        case TransactionEnd::Kind::Nothing:
            break;
        case TransactionEnd::Kind::RolledBack:
            recovery.Done = "an interrupted upgrade was rolled back to the installed version";
            break;
        case TransactionEnd::Kind::Committed:
            recovery.Done = "an interrupted upgrade was completed";
            break;
        case TransactionEnd::Kind::Refused:
            // Nothing was changed by it: the start goes on, and the user learns of it.
            recovery.Done = end.Text;
            recovery.Message = "Renew_Warden found the record of an update of " + appName +
                               " that it did not trust and did not act on: " + end.Text + ".";
            break;
        case TransactionEnd::Kind::Failed:
            recovery.Outcome = TStartupRecovery::Kind::Failed;
            recovery.Message = "An interrupted update of " + appName +
                               " could not be finished, so nothing was started: " + end.Text;
            recovery.Done = "recovery failed: " + end.Text;
            return recovery;  // the journal and its set-aside copies stay for the next start
    }
    RemoveUpgradeLeftovers(exeDir);
    RemovePartialWrites(exeDir);
    for (const std::string& file : replacedElsewhere) {
        const std::size_t slash = file.find_last_of('/');
        if (slash != std::string::npos)
            RemovePartialWrites(file.substr(0, slash + 1), file.substr(slash + 1));
    }
    const std::string replaced = CompletePendingReplacement(exeDir, exeFileName);
    if (!replaced.empty()) recovery.Done += (recovery.Done.empty() ? "" : "; ") + replaced;
    return recovery;
}

bool FinishInterruptedUpgrade(
    const std::function<void(const std::string& caption, const std::string& text)>& tell) {
    const std::string exeDir = ExeFolder();
    // The name for the messages, straight from the settings file: the settings proper are
    // read after the recovery, from the repaired installation.
    const TProfileFile settings(exeDir + ExeFileNameWithExtension(".ini"));
    const std::string appName = settings.ReadString("application", "name", "");
    const std::string configFile = settings.ReadString("application", "filename_config", "");
    // Any version's backup: a cut one is found by the name's beginning.
    std::vector<std::string> replacedElsewhere{exeDir + kBackupFolderName + PlainFileName(appName) +
                                               "_"};
    if (!configFile.empty()) replacedElsewhere.push_back(exeDir + configFile);
    const TStartupRecovery recovery = RecoverInstallation(
        exeDir, ExeFileName(), appName.empty() ? "the application" : appName, replacedElsewhere);
    if (recovery.Outcome == TStartupRecovery::Kind::NeedsAdministrator) {
        const std::string name = appName.empty() ? "the application" : appName;
        const std::string why = RunRecoveryWithConsent(exeDir + ExeFileName(), name);
        if (why.empty()) return true;
        tell("Renew_Warden", "An interrupted update of " + name +
                                 " could not be finished, so nothing was started: " + why);
        return false;
    }
    if (!recovery.Done.empty())
        LogOutsideUpgrade(exeDir + ExeFileNameWithExtension(".log"), "Recovery at start",
                          recovery.Done);
    if (!recovery.Message.empty()) tell("Renew_Warden", recovery.Message);
    return recovery.Outcome == TStartupRecovery::Kind::GoOn;
}
