#include "upgrade/UpgradeSteps.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/Folders.h"
#include "core/Settings.h"
#include "core/DeclinedVersion.h"
#include "core/StartWatch.h"
#include "platform/Utf8Path.h"
#include "updateclient/GetInternetData.h"
#include "updateclient/InternetSession.h"
#include "updateclient/UpdateProtocol.h"
#include "installation/CurrentVersionBackup.h"
#include "installation/InstalledFiles.h"
#include "download/ReleaseDownload.h"
#include "installation/ReleaseInstallation.h"
#include "installation/StagingCopy.h"
#include "installation/StagingFolder.h"
#include "platform/Files.h"
#include "platform/RegularFile.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"
#include "release/ReleaseVerification.h"
#include "release/ReleaseWithdrawal.h"
#include "upgrade/ObsoleteFiles.h"
#include "upgrade/InstallationAccess.h"
#include "upgrade/PreviousVersion.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/Shortcuts.h"
#include "upgrade/StatusLines.h"
#include "upgrade/UpgradeLock.h"

namespace {

constexpr const char* kDeltaWorkFolder = "delta-work/";

// Why a delta was passed over, in the few words the status line has room for.
const char* DeltaFaultWords(DeltaFault fault) {
    switch (fault) {
        case DeltaFault::None: break;
        case DeltaFault::Archive: return "the delta cannot be unpacked";
        case DeltaFault::Manifest: return "the delta does not fit this installation";
        case DeltaFault::OldFile: return "an installed file differs from the release";
        case DeltaFault::Decoding: return "a patch does not decode";
        case DeltaFault::NewFile: return "a patched file is not the release's";
        case DeltaFault::Room: return "no room for the new files";
        case DeltaFault::Write: return "a new file cannot be written";
    }
    return "";
}

std::int64_t TotalSize(const std::vector<TArchiveDigest>& digests) {
    std::int64_t total = 0;
    for (const TArchiveDigest& digest : digests) total += std::max<std::int64_t>(digest.Size, 0);
    return total;
}

}  // namespace

TUpgradeSteps::~TUpgradeSteps() {
    if (Transaction) Transaction->RollBack();
}

std::string TUpgradeSteps::DownloadBase() const {
    return ForAllUsers ? Settings.UserDownloadBase : Settings.ExeDir;
}

bool TUpgradeSteps::MoveToUsersFolder(std::string& failure) {
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(Settings.UserDownloadBase), error);
    if (Settings.UserDownloadBase.empty() || error) {
        failure = "cannot make " + Settings.UserDownloadBase;
        return false;
    }
    ForAllUsers = true;
    Settings.StagingFolder = StagingFolder(Settings.UserDownloadBase);
    Lock.reset();
    if (ListBody.empty()) return true;
    const std::string path = Settings.UserDownloadBase + kActionListFileName;
    if (!StoreActionList(Settings.UserDownloadBase, ListBody)) {
        failure = "cannot write " + path;
        return false;
    }
    try {
        ReplaceOwnFile(path + kSignatureSuffix, ListSignature);
    } catch (const std::exception& written) {
        failure = written.what();
        return false;
    }
    return true;
}

std::optional<std::string> TUpgradeSteps::ListBytes(std::string& signature,
                                                    std::string& failure) {
    if (!Settings.LocalSource.empty()) {
        // The user's instance checked these, but the user may have changed them since: they
        // are checked again here, with this installation's own keys.
        constexpr std::size_t kListLimit = 1024 * 1024, kSignatureLimit = 8 * 1024;
        const std::string path = Settings.LocalSource + kActionListFileName;
        const TRegularFileRead list = ReadRegularFile(path, kListLimit);
        const TRegularFileRead signed_ = ReadRegularFile(path + kSignatureSuffix, kSignatureLimit);
        if (!list.Read()) failure = path + " " + list.Why(kListLimit);
        else if (!signed_.Read()) failure = path + kSignatureSuffix + " " + signed_.Why(kSignatureLimit);
        else if (Settings.PublisherKeys.empty()) failure = "no publisher key to check the list by";
        if (!failure.empty()) return std::nullopt;
        signature = signed_.bytes;
        return list.bytes;
    }
    const ScopedInternetSession session(Settings.Network);
    TGetInternetData fetcher(session.Get(), Settings.ConnectTimeout);
    const auto fetch = [&](UpdateRequest request) {
        return fetcher.FetchAndWait(UpdateRequestUrl(Settings.UpdateServer,
                                                     Settings.LinkForUpdate, request,
                                                     Settings.AppName, Settings.InstalledVersion,
                                                     Settings.Channel));
    };
    FetchReply reply = fetch(UpdateRequest::ActionList);
    if (!reply.Body) {
        failure = reply.Failure;
        return std::nullopt;
    }
    // Without a publisher key nothing will install, so there is nothing to check the list by.
    if (!Settings.PublisherKeys.empty()) {
        FetchReply signed_ = fetch(UpdateRequest::ActionListSignature);
        if (!signed_.Body) {
            failure = "its signature: " + signed_.Failure;
            return std::nullopt;
        }
        signature = std::move(*signed_.Body);
    }
    return std::move(reply.Body);
}

TActionListReply TUpgradeSteps::FetchActionList() {
    // An installation this user cannot write gets nothing from this instance: the list and the
    // release go to the user's own folder, checked there, and the instance that installs
    // them takes the lock.
    if (!Lock && !ForAllUsers && !InstallationFolderChangeable(Settings)) {
        std::string failure;
        if (!MoveToUsersFolder(failure)) return {std::nullopt, failure};
    }
    // Nothing of the installation changes, the stored action list included, unless this
    // updater alone upgrades it.
    if (!Lock && !ForAllUsers) {
        bool busy = false;
        std::string holder;
        Lock = TakeUpgradeLock(Settings.ExeDir, Settings.AppName, busy, holder);
        if (!Lock)
            return {std::nullopt, busy ? UpdateInProgressMessage(holder.empty() ? Settings.AppName
                                                                               : holder)
                                       : "cannot lock " + Settings.ExeDir + kUpgradeLockFileName};
    }
    std::string signature, failure;
    std::optional<std::string> body = ListBytes(signature, failure);
    if (!body) return {std::nullopt, failure};
    if (!Settings.PublisherKeys.empty())
        if (std::string fault = ActionListFault(*body, signature); !fault.empty())
            return {std::nullopt, std::move(fault)};
    ListBody = *body;
    ListSignature = signature;
    const FetchReply reply{std::move(body), {}};
    if (ForAllUsers) {
        try {
            ReplaceOwnFile(DownloadBase() + kActionListFileName + kSignatureSuffix, signature);
        } catch (const std::exception& error) {
            return {std::nullopt, error.what()};
        }
    }
    // A list that cannot be kept counts as not obtained.
    if (!StoreActionList(DownloadBase(), *reply.Body))
        return {std::nullopt, "cannot write " + DownloadBase() + kActionListFileName};
    TActionList list = ReadActionListFile(DownloadBase() + kActionListFileName);
    ReplaceUpdaterAsked = list.ReplaceUpdater;
    SaveKeep = list.SaveKeep;
    RotatedKeys.clear();
    if (!Settings.PublisherKeys.empty()) {
        for (std::size_t i = 0; i < list.ReleaseFiles.size(); ++i)
            if (!list.ReleaseDigests[i].Known())
                return {std::nullopt, "the signed action list gives no size and SHA-256 for " +
                                          list.ReleaseFiles[i]};
        // Only a signed list may change the keys, and only to keys that can check a release.
        // Going back never hands keys back: the older list may name keys retired since.
        if (!list.PublisherKeys.empty() && Withdrawn.empty()) {
            std::string badKey;
            const auto keys = ParsePublisherKeys(list.PublisherKeys, &badKey);
            if (!keys || keys->empty())
                return {std::nullopt, "the signed action list names a malformed publisher key \"" +
                                          badKey + "\""};
            if (list.PublisherKeys != Settings.PublisherKeys) RotatedKeys = list.PublisherKeys;
        }
    }
    return {std::move(list), {}};
}

std::string TUpgradeSteps::ActionListFault(const std::string& list,
                                           const std::string& signature) {
    Withdrawn.clear();
    const SignatureVerdict verdict =
        VerifySignedBytes(list, signature, "the action list", Settings.PublisherKeys);
    if (!verdict.Verified) return verdict.Message;
    if (std::string fault = ActionListBindingFault(verdict.TrustedComment, Settings.AppName,
                                                   Settings.ReleaseVersion);
        !fault.empty())
        return fault;
    if (IsNewerRelease(Settings.ReleaseVersion, Settings.InstalledVersion)) return {};
    // A signed list of an older release would roll the installation back: only the
    // publisher's withdrawal of the installed version allows that.
    const std::string notNewer = "the offered version " + Settings.ReleaseVersion +
                                 " is not newer than " + Settings.InstalledVersion;
    if (!IsNewerRelease(Settings.InstalledVersion, Settings.ReleaseVersion)) return notNewer;
    if (std::string fault =
            WithdrawalFault(list, signature, Settings.PublisherKeys, Settings.AppName,
                            Settings.ReleaseVersion, Settings.InstalledVersion);
        !fault.empty())
        return notNewer + ", and " + fault;
    Withdrawn = Settings.InstalledVersion;
    return {};
}

std::optional<StepOutcome> TUpgradeSteps::ReturnFromRestorePoint() {
    const std::optional<TPreviousVersions> kept = RestorableVersions(Settings.ExeDir);
    if (Withdrawn.empty() || !kept || kept->Installed != Settings.InstalledVersion ||
        kept->Previous != Settings.ReleaseVersion)
        return std::nullopt;
    // This updater holds the lock since it fetched the list; the restore runs under it.
    const TPreviousVersionReturn back =
        ReturnToPreviousVersionLocked(Settings.ExeDir, Settings.AppName);
    if (!back.Done) return StepOutcome::Failed(back.Message);
    return StepOutcome::Done();
}

TAccessVerdict TUpgradeSteps::Access(const TActionList& list) {
    // The instance started with consent has every right it will get: asking again would only
    // start itself anew, without end. What it still cannot change fails the installation,
    // which then rolls back.
    if (!Settings.LocalSource.empty()) return {};
    TAccessVerdict verdict = InstallationAccess(Settings, list);
    // A folder the user may write with something in it the user may not: the instance that
    // installs takes over from the user's own folder as for a folder the user may not write.
    if (verdict.Access == TInstallAccess::NeedsConsent && !ForAllUsers) {
        std::string failure;
        if (!MoveToUsersFolder(failure))
            return {TInstallAccess::NoWayToAsk, verdict.Unchangeable,
                    InstalledForAllUsersMessage(Settings.AppName) + " (" + failure + ")"};
    }
    return verdict;
}

StepOutcome TUpgradeSteps::Download(const std::string& server, const TActionList& list) {
    if (!DeltaTried) {
        DeltaTried = true;
        Report = {};
        if (const std::optional<TDeltaOffer> offer = DeltaFrom(list, Settings.InstalledVersion)) {
            const StepOutcome delta = TryDelta(server, list, *offer);
            if (delta.Status != StepStatus::Failed) return delta;
        }
    }
    BuiltDelta.reset();
    const StepOutcome downloaded = FetchFiles(server, list, list.ReleaseFiles, list.ReleaseDigests);
    if (!downloaded.Succeeded()) return downloaded;
    // Each archive must be the publisher's, for this application and version, before
    // anything of the installation changes.
    StepOutcome verified =
        VerifyStagedRelease(list.ReleaseFiles, Settings.StagingFolder, Settings.PublisherKeys,
                            ReleaseIdentity{Settings.AppName, Settings.ReleaseVersion});
    if (verified.Succeeded())
        Report.Used = "full release, " + SizeText(TotalSize(list.ReleaseDigests));
    return verified;
}

StepOutcome TUpgradeSteps::FetchFiles(const std::string& server, const TActionList& list,
                                      const std::vector<std::string>& files,
                                      const std::vector<TArchiveDigest>& digests) {
    if (!Settings.LocalSource.empty())
        return CopyStagedFiles(Settings.LocalSource, Settings.ExeDir, files, digests);
    const ReleaseDownloadSettings settings{DownloadBase(), list.DownloadDir,
                                           {Settings.Network, list.DownloadRetries}};
    return DownloadReleaseFiles(
        server, files, settings,
        [this](ReleaseFileDownload& download) { return RunDownloadInWindow(download, Windows); },
        digests);
}

StepOutcome TUpgradeSteps::TryDelta(const std::string& server, const TActionList& list,
                                    const TDeltaOffer& offer) {
    const auto passOver = [&](const std::string& words, const std::string& detail) {
        Report.PassedOver = "delta from " + offer.From + " passed over: " + words;
        Report.Detail = offer.File + ": " + detail;
        // Nothing of it stays: the full release starts from an empty staging folder.
        std::error_code ignored;
        std::filesystem::remove_all(Utf8Path(Settings.StagingFolder + kDeltaWorkFolder), ignored);
        std::filesystem::remove(Utf8Path(Settings.StagingFolder + offer.File), ignored);
        std::filesystem::remove(Utf8Path(Settings.StagingFolder + offer.File + kSignatureSuffix),
                                ignored);
        return StepOutcome::Failed(detail);
    };
    const StepOutcome downloaded = FetchFiles(server, list, {offer.File}, {offer.Digest});
    if (downloaded.Status == StepStatus::Cancelled) return downloaded;
    if (!downloaded.Succeeded()) return passOver("it cannot be downloaded", downloaded.ErrorText);
    const StepOutcome verified =
        VerifyStagedRelease({offer.File}, Settings.StagingFolder, Settings.PublisherKeys,
                            ReleaseIdentity{Settings.AppName, Settings.ReleaseVersion});
    if (!verified.Succeeded()) return passOver("its signature does not pass", verified.ErrorText);

    const std::string work = Settings.StagingFolder + kDeltaWorkFolder;
    std::error_code error;
    if (!std::filesystem::create_directory(Utf8Path(work), error))
        return passOver(DeltaFaultWords(DeltaFault::Write), "cannot make " + work);
    UpdaterFiles reserved = OwnFiles;
    if (Settings.StagingFolder.starts_with(Settings.ExeDir))
        reserved.Paths.push_back(Settings.StagingFolder.substr(Settings.ExeDir.size()));
    DeltaBuild build = BuildFromDelta(Settings.StagingFolder + offer.File,
                                      {Settings.ExeDir, work, reserved, {}, UsersFiles(list)},
                                      Settings.InstalledVersion, Settings.ReleaseVersion);
    if (!build.Ok()) return passOver(DeltaFaultWords(build.Fault), build.Text);
    BuiltDelta = std::move(build);
    Report.Used = "delta from " + offer.From + ", " + SizeText(offer.Digest.Size);
    return StepOutcome::Done();
}

StepOutcome TUpgradeSteps::Backup(const std::vector<std::string>& masks) {
    const BackupPlace place{Settings.ExeDir,        Settings.ExeDir + kBackupFolderName,
                            Settings.AppName,       Settings.InstalledVersion,
                            Settings.StagingFolder, SaveKeep};
    return RunArchiveJobInWindow(
        ArchiveJobKind::Backup,
        [&](ArchiveJobMonitor& monitor) { return SaveCurrentVersion(masks, place, monitor); },
        Windows);
}

TInstallTransaction* TUpgradeSteps::OpenTransaction(std::string& error) {
    if (!Transaction)
        Transaction = TInstallTransaction::Begin(
            {Settings.ExeDir, Settings.StagingFolder, true, {}, InjectFault, Settings.KeepPrevious},
            {Settings.ConfigFile, Settings.VersionKey, Settings.InstalledVersion,
             Settings.ReleaseVersion, RotatedKeys.empty() ? std::string() : Settings.SettingsFile,
             Settings.PublisherKeys, RotatedKeys},
            error);
    return Transaction ? &*Transaction : nullptr;
}

// Obsolete paths go aside into the transaction and leave for good only with its commit.
// Once one cannot be set aside or journalled, no further one is tried: the step fails and
// the transaction is rolled back, so the installation is never left half old, half new.
bool TUpgradeSteps::SetAside(const std::string& path) {
    if (!RemovalError.empty()) return false;
    TInstallTransaction* transaction = OpenTransaction(RemovalError);
    if (!transaction) {
        RemovalError = "Cannot begin the installation: " + RemovalError;
        return false;
    }
    if (transaction->SetAside(path)) return true;
    RemovalError = transaction->SetAsideError();
    return false;
}

bool TUpgradeSteps::RemoveListed(const std::string& path) {
    const std::string own = OwnFiles.OwnFileAt(path.substr(Settings.ExeDir.size()));
    if (own.empty()) return SetAside(path);
    // The updater must still start after the upgrade: what it needs is never the list's.
    Notes.push_back("Skipped the removal of " + path.substr(Settings.ExeDir.size()) +
                    ": the updater's own " + own);
    return true;
}

StepOutcome TUpgradeSteps::RemovalOutcome() {
    if (RemovalError.empty()) return StepOutcome::Done();
    StepOutcome failed = StepOutcome::Failed(RemovalError);
    RemovalError.clear();
    if (Transaction) {
        const TransactionEnd end = Transaction->RollBack();
        Transaction.reset();
        if (!end.Ok()) failed.ErrorText += "; " + end.Text;
    }
    return failed;
}

StepOutcome TUpgradeSteps::RemoveFiles(const std::vector<std::string>& entries) {
    RemoveObsoleteFiles(Settings.ExeDir, entries,
                        [this](const std::string& path) { return RemoveListed(path); });
    return RemovalOutcome();
}

StepOutcome TUpgradeSteps::RemoveFolders(const std::vector<std::string>& entries) {
    RemoveObsoleteFolders(Settings.ExeDir, entries,
                          [this](const std::string& path) { return RemoveListed(path); });
    return RemovalOutcome();
}

KeptFiles TUpgradeSteps::UsersFiles(const TActionList& list) const {
    KeptFiles kept{{}, list.KeepMasks};
    if (Settings.ConfigFile.starts_with(Settings.ExeDir) &&
        Settings.ConfigFile.size() > Settings.ExeDir.size())
        kept.Paths.push_back(Settings.ConfigFile.substr(Settings.ExeDir.size()));
    return kept;
}

std::vector<std::string> TUpgradeSteps::TakeNotes() { return std::exchange(Notes, {}); }

TConsentInstall TUpgradeSteps::InstallWithConsent(
    const std::function<void(const TInstallProgress&)>& progress) {
    // The installation's own updater, the program an administrator's rule names.
    return RunInstallationWithConsent(Settings.ExeDir + Settings.UpdaterFileName, Settings.ExeDir,
                                      Settings.AppName, {Settings.ReleaseVersion, Settings.UserDownloadBase},
                                      progress);
}

int TUpgradeSteps::RewriteShortcuts() {
    return UpdateShortcuts(Settings.ShortcutFolders, Settings.ExeDir + Settings.MainProgram,
                           Settings.ExeDir + Settings.UpdaterFileName);
}

StepOutcome TUpgradeSteps::Install(const TActionList& list) {
    std::string error;
    TInstallTransaction* transaction = OpenTransaction(error);
    if (!transaction) return StepOutcome::Failed("Cannot begin the installation: " + error);
    const InstallPlace place{Settings.ExeDir,        Settings.StagingFolder,
                             Settings.PublisherKeys, true,
                             UsersFiles(list),       OwnFiles};
    StepOutcome outcome = RunArchiveJobInWindow(
        ArchiveJobKind::Installation,
        [&](ArchiveJobMonitor& monitor) {
            if (BuiltDelta) return InstallDelta(monitor, *transaction, list);
            return InstallRelease(list.ReleaseFiles, place, *transaction, monitor, &Notes);
        },
        Windows);
    if (!outcome.Succeeded()) {
        // The removals come back too: the installation is as it was before "Update now".
        const TransactionEnd end = Transaction->RollBack();
        Transaction.reset();
        if (!end.Ok()) outcome.ErrorText += "; " + end.Text;
    }
    return outcome;
}

// The built tree holds every file of the new release with its mode, so no file takes the
// executable bits of the one it replaces.
StepOutcome TUpgradeSteps::InstallDelta(ArchiveJobMonitor& monitor,
                                        TInstallTransaction& transaction, const TActionList& list) {
    monitor.ShowItem(Report.Used);
    const KeptFiles kept = UsersFiles(list);
    for (const std::string& path : BuiltDelta->KeptAsIs)
        Notes.push_back("Kept " + path + " as it is; the delta does not carry the release's copy");
    std::vector<std::string> removed;
    for (const std::string& path : BuiltDelta->Deleted) {
        if (kept.Holds(path) || !OwnFiles.OwnFileAt(path).empty()) continue;
        std::error_code missing;
        if (std::filesystem::symlink_status(Utf8Path(Settings.ExeDir + path), missing).type() ==
            std::filesystem::file_type::not_found)
            continue;
        if (!transaction.SetAside(Settings.ExeDir + path))
            return StepOutcome::Failed("Cannot remove " + path +
                                       ", which the release no longer holds");
        removed.push_back(path);
    }
    const StepOutcome prepared = PrepareStagedTree(
        BuiltDelta->TreeRoot, {Settings.ExeDir, kept, OwnFiles}, transaction, Notes, removed);
    if (!prepared.Succeeded()) return prepared;
    const TreeMoveResult moved =
        transaction.MoveIn(BuiltDelta->TreeRoot, [](const std::string&) { return false; });
    monitor.ArchiveProgress(100);
    if (!moved.Moved) return StepOutcome::Failed(moved.ErrorText);
    return StepOutcome::Done();
}

StepOutcome TUpgradeSteps::WriteReleaseVersion() {
    if (!Transaction) {
        if (SaveInstalledVersion(Settings.ConfigFile, Settings.VersionKey,
                                 Settings.ReleaseVersion))
            return StepOutcome::Done();
        return StepOutcome::Failed("Cannot write the version into " + Settings.ConfigFile);
    }
    // The version is written with the commit; a version that cannot be written rolls the
    // installation back, so the version always matches the files. The pending replacement of
    // the updater is part of the transaction too: a commit, finished now or by the recovery
    // after a crash, always leads to it.
    if (ReplaceUpdaterAsked) {
        const std::string pending = PendingReplacementRecord(Settings.ExeDir);
        if (!pending.empty() && !Transaction->WriteAtCommit(PendingReplacementName, pending)) {
            const std::string why = std::strerror(errno);  // before the rollback's own calls
            Transaction->RollBack();
            Transaction.reset();
            return StepOutcome::Failed("Cannot record the replacement of the updater: " + why);
        }
    }
    // The withdrawn version is not offered again until a newer one is published.
    if (!Withdrawn.empty() &&
        !Transaction->WriteAtCommit(kDeclinedVersionName, VersionMarkText(Withdrawn))) {
        const std::string why = std::strerror(errno);
        Transaction->RollBack();
        Transaction.reset();
        return StepOutcome::Failed("Cannot record the withdrawn version: " + why);
    }
    // The first launch of the new version is watched, so that one that cannot start here is
    // noticed while its restore point is there to return to; a return to the release the
    // publisher offers again is not, or a failed start would offer the withdrawn one.
    if (Settings.KeepPrevious && Withdrawn.empty() &&
        !Transaction->WriteAtCommit(kStartWatchName, VersionMarkText(Settings.ReleaseVersion))) {
        const std::string why = std::strerror(errno);
        Transaction->RollBack();
        Transaction.reset();
        return StepOutcome::Failed("Cannot record the watch of the first start: " + why);
    }
    const TransactionEnd end = Transaction->Commit();
    Transaction.reset();
    if (!end.Ok()) return StepOutcome::Failed(end.Text);
    if (end.KeptBytes) KeptBytes = static_cast<std::int64_t>(*end.KeptBytes);
    if (!end.Text.empty()) Notes.push_back(end.Text);  // the restore point it could not keep
    return StepOutcome::Done();
}

void TUpgradeSteps::ReloadSettings() { ReadSettings(); }
