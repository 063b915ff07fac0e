#include "upgrade/UpgradeSteps.h"

#include "core/Folders.h"
#include "core/Settings.h"
#include "server/GetInternetData.h"
#include "server/InternetSession.h"
#include "server/UpdateProtocol.h"
#include "transfer/CurrentVersionBackup.h"
#include "transfer/ReleaseDownload.h"
#include "transfer/ReleaseInstallation.h"
#include "transfer/ReleaseManifest.h"
#include "transfer/ReleaseSignature.h"
#include "transfer/ReleaseVerification.h"
#include "upgrade/ObsoleteFiles.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/Shortcuts.h"
#include "upgrade/UpgradeLock.h"

namespace {

}  // namespace

TUpgradeSteps::~TUpgradeSteps() {
    if (Transaction) Transaction->RollBack();
}

TActionListReply TUpgradeSteps::FetchActionList() {
    // Nothing of the installation changes, the stored action list included, unless this
    // updater alone upgrades it.
    if (!Lock) {
        bool busy = false;
        std::string holder;
        Lock = TakeUpgradeLock(Settings.ExeDir, Settings.AppName, busy, holder);
        if (!Lock)
            return {std::nullopt, busy ? UpdateInProgressMessage(holder.empty() ? Settings.AppName
                                                                               : holder)
                                       : "cannot lock " + Settings.ExeDir + kUpgradeLockFileName};
    }
    const ScopedInternetSession session(Settings.Network);
    TGetInternetData fetcher(session.Get(), Settings.ConnectTimeout);
    const auto fetch = [&](UpdateRequest request) {
        return fetcher.FetchAndWait(UpdateRequestUrl(Settings.UpdateServer,
                                                     Settings.LinkForUpdate, request,
                                                     Settings.AppName, Settings.InstalledVersion));
    };
    const FetchReply reply = fetch(UpdateRequest::ActionList);
    if (!reply.Body) return {std::nullopt, reply.Failure};
    // Without a publisher key nothing will install, so there is nothing to check the list by.
    if (!Settings.PublisherKeys.empty()) {
        const FetchReply signature = fetch(UpdateRequest::ActionListSignature);
        if (!signature.Body) return {std::nullopt, "its signature: " + signature.Failure};
        if (std::string fault = ActionListFault(*reply.Body, *signature.Body); !fault.empty())
            return {std::nullopt, std::move(fault)};
    }
    // A list that cannot be kept counts as not obtained.
    if (!StoreActionList(Settings.ExeDir, *reply.Body))
        return {std::nullopt, "cannot write " + Settings.ExeDir + kActionListFileName};
    TActionList list = ReadActionListFile(Settings.ExeDir + kActionListFileName);
    ReplaceUpdaterAsked = list.ReplaceUpdater;
    if (!Settings.PublisherKeys.empty()) {
        for (std::size_t i = 0; i < list.ReleaseFiles.size(); ++i)
            if (!list.ReleaseDigests[i].Known())
                return {std::nullopt, "the signed action list gives no size and SHA-256 for " +
                                          list.ReleaseFiles[i]};
    }
    return {std::move(list), {}};
}

std::string TUpgradeSteps::ActionListFault(const std::string& list,
                                           const std::string& signature) const {
    const SignatureVerdict verdict =
        VerifySignedBytes(list, signature, "the action list", Settings.PublisherKeys);
    if (!verdict.Verified) return verdict.Message;
    if (std::string fault = ActionListBindingFault(verdict.TrustedComment, Settings.AppName,
                                                   Settings.ReleaseVersion);
        !fault.empty())
        return fault;
    // A signed list of an older release offered as newer would roll the installation back.
    if (!IsNewerRelease(Settings.ReleaseVersion, Settings.InstalledVersion))
        return "the offered version " + Settings.ReleaseVersion + " is not newer than " +
               Settings.InstalledVersion;
    return {};
}

StepOutcome TUpgradeSteps::Download(const std::string& server, const TActionList& list) {
    const ReleaseDownloadSettings settings{Settings.ExeDir, list.DownloadDir,
                                           {Settings.Network, list.DownloadRetries}};
    const StepOutcome downloaded = DownloadReleaseFiles(
        server, list.ReleaseFiles, settings,
        [this](ReleaseFileDownload& download) { return Windows.ShowDownload(download); },
        list.ReleaseDigests);
    if (!downloaded.Succeeded()) return downloaded;
    // Each archive must be the publisher's, for this application and version, before
    // anything of the installation changes.
    return VerifyStagedRelease(list.ReleaseFiles, Settings.StagingFolder, Settings.PublisherKeys,
                               ReleaseIdentity{Settings.AppName, Settings.ReleaseVersion});
}

StepOutcome TUpgradeSteps::Backup(const std::vector<std::string>& masks) {
    const BackupPlace place{Settings.ExeDir, Settings.TempFolder, Settings.AppName,
                            Settings.StagingFolder};
    return Windows.ShowArchiveJob(ArchiveJobKind::Backup, [&](ArchiveJobMonitor& monitor) {
        return SaveCurrentVersion(masks, place, monitor);
    });
}

TInstallTransaction* TUpgradeSteps::OpenTransaction(std::string& error) {
    if (!Transaction)
        Transaction = TInstallTransaction::Begin(
            {Settings.ExeDir, Settings.StagingFolder, true, {}},
            {Settings.ConfigFile, Settings.VersionKey, Settings.InstalledVersion,
             Settings.ReleaseVersion},
            error);
    return Transaction ? &*Transaction : nullptr;
}

// Obsolete paths go aside into the transaction and leave for good only with its commit.
bool TUpgradeSteps::SetAside(const std::string& path) {
    std::string error;
    TInstallTransaction* transaction = OpenTransaction(error);
    return transaction && transaction->SetAside(path);
}

void TUpgradeSteps::RemoveFiles(const std::vector<std::string>& entries) {
    RemoveObsoleteFiles(Settings.ExeDir, entries,
                        [this](const std::string& path) { return SetAside(path); });
}

void TUpgradeSteps::RemoveFolders(const std::vector<std::string>& entries) {
    RemoveObsoleteFolders(Settings.ExeDir, entries,
                          [this](const std::string& path) { return SetAside(path); });
}

int TUpgradeSteps::RewriteShortcuts() {
    return UpdateShortcuts(Settings.ShortcutFolders, Settings.MainProgram,
                           Settings.UpdaterFileName);
}

StepOutcome TUpgradeSteps::Install(const TActionList& list) {
    std::string error;
    TInstallTransaction* transaction = OpenTransaction(error);
    if (!transaction) return StepOutcome::Failed("Cannot begin the installation: " + error);
    const InstallPlace place{Settings.ExeDir, Settings.StagingFolder, Settings.PublisherKeys};
    StepOutcome outcome =
        Windows.ShowArchiveJob(ArchiveJobKind::Installation, [&](ArchiveJobMonitor& monitor) {
            return InstallRelease(list.ReleaseFiles, place, *transaction, monitor);
        });
    if (!outcome.Succeeded()) {
        // The removals come back too: the installation is as it was before "Update now".
        const TransactionEnd end = Transaction->RollBack();
        Transaction.reset();
        if (!end.Ok()) outcome.ErrorText += "; " + end.Text;
    }
    return outcome;
}

bool TUpgradeSteps::WriteReleaseVersion() {
    if (!Transaction)
        return SaveInstalledVersion(Settings.ConfigFile, Settings.VersionKey,
                                    Settings.ReleaseVersion);
    // The version is written with the commit; a version that cannot be written rolls the
    // installation back, so the version always matches the files.
    const TransactionEnd end = Transaction->Commit();
    Transaction.reset();
    if (end.Ok() && ReplaceUpdaterAsked) MarkReplacementPending(Settings.ExeDir);
    return end.Ok();
}

void TUpgradeSteps::ReloadSettings() { ReadSettings(); }
