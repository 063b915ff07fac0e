// The steps of an upgrade as the program carries them out: request 3 from the update server,
// the release download, the backup, the removals, the shortcut rewrite, the installation and
// the version write-back. Built from the upgrade's settings, taken when "Update now" is
// clicked; the progress windows come in through IProgressWindows.
//
// Main thread; each step blocks until it has ended (the windows keep the application
// painting). Touches the network, the installation folder, the staging and temporary folders
// and the shortcut folders of the settings. The steps hold the installation's upgrade lock
// from the action list on, and make the removals, the installation and the version one
// transaction; an upgrade that ends before its commit is rolled back when the steps go.
// When the list offers a delta from the installed version, the download takes it and builds
// the new release from it; any failure of the delta falls back to the full release once.
#pragma once

#include <functional>
#include <optional>

#include "platform/FileLock.h"
#include "installation/DeltaRelease.h"
#include "installation/InstallTransaction.h"
#include "upgrade/ProgressWindows.h"
#include "upgrade/UpdaterOwnFiles.h"
#include "upgrade/UpgradeProcedure.h"
#include "upgrade/UpgradeSettings.h"

class TUpgradeSteps : public IUpgradeSteps {
  public:
    TUpgradeSteps(TUpgradeSettings settings, IProgressWindows& windows)
        : Settings(std::move(settings)),
          Windows(windows),
          OwnFiles(UpdaterOwnFiles(Settings.UpdaterFileName)) {}
    ~TUpgradeSteps() override;
    TUpgradeSteps(const TUpgradeSteps&) = delete;
    TUpgradeSteps& operator=(const TUpgradeSteps&) = delete;

    const TUpgradeSettings& UpgradeSettings() const { return Settings; }

    TActionListReply FetchActionList() override;
    StepOutcome Download(const std::string& server, const TActionList& list) override;
    TAccessVerdict Access(const TActionList& list) override;
    StepOutcome Backup(const std::vector<std::string>& masks) override;
    StepOutcome RemoveFiles(const std::vector<std::string>& entries) override;
    StepOutcome RemoveFolders(const std::vector<std::string>& entries) override;
    int RewriteShortcuts() override;
    TConsentInstall InstallWithConsent(
        const std::function<void(const TInstallProgress&)>& progress) override;
    StepOutcome Install(const TActionList& list) override;
    std::vector<std::string> TakeNotes() override;
    TDownloadReport DownloadReport() const override { return Report; }
    std::string InstalledVersion() const override { return Settings.InstalledVersion; }
    StepOutcome WriteReleaseVersion() override;
    std::optional<std::int64_t> KeptRestorePointBytes() const override { return KeptBytes; }
    void ReloadSettings() override;
    std::string WithdrawnVersion() const override { return Withdrawn; }
    std::string OfferedVersion() const override { return Settings.ReleaseVersion; }
    std::optional<StepOutcome> ReturnFromRestorePoint() override;

    // For tests only: failures injected into the installation's transaction.
    std::function<int(TransactionFault)> InjectFault;

  private:
    // Why request 3's bytes and request 4's signature of them are not the publisher's list
    // for this application and the offered version, newer or withdrawing the installed one
    // (Withdrawn is set then); empty when they are.
    std::string ActionListFault(const std::string& list, const std::string& signature);
    // The transaction, begun at the first change; none, with `error` set, when it cannot be.
    TInstallTransaction* OpenTransaction(std::string& error);
    bool SetAside(const std::string& path);
    // Done, or the first removal's failure after the transaction was rolled back.
    StepOutcome RemovalOutcome();
    // Fetches `files` of the list's release folder from `server` into the emptied staging
    // folder, each checked against its digest, in the download windows.
    StepOutcome FetchFiles(const std::string& server, const TActionList& list,
                           const std::vector<std::string>& files,
                           const std::vector<TArchiveDigest>& digests);
    // The delta from the installed version, fetched from `server`, checked and built in the
    // staging folder: done, cancelled by the user, or failed (Report then says why it was
    // passed over; what it staged is gone again).
    StepOutcome TryDelta(const std::string& server, const TActionList& list,
                         const TDeltaOffer& offer);
    // Sets the built delta's removals aside and moves its tree in.
    StepOutcome InstallDelta(ArchiveJobMonitor& monitor, TInstallTransaction& transaction,
                             const TActionList& list);
    // The user's files: the configuration file and the list's keep masks.
    KeptFiles UsersFiles(const TActionList& list) const;
    // A removal the action list asks for; the updater's own files are skipped with a note.
    bool RemoveListed(const std::string& path);

    // Where the list and the release are downloaded: the installation, or the user's own
    // folder when this user cannot change the installation.
    std::string DownloadBase() const;
    // Request 3 and its signature (request 4): from the update server, or, for the instance
    // started with the administrator's consent, as the user's instance stored them.
    std::optional<std::string> ListBytes(std::string& signature, std::string& failure);
    // From here on the list and the release go to the user's own folder; the lock is left to
    // the instance that installs. False when that folder cannot be made or written.
    bool MoveToUsersFolder(std::string& failure);

    TUpgradeSettings Settings;  // its staging folder moves to the user's for an installation
                                // for all users
    // Set when this user cannot change the installation folder: nothing is written there,
    // and the lock is left to the instance that installs.
    bool ForAllUsers = false;
    std::string ListBody, ListSignature;  // as received, for the instance that installs
    IProgressWindows& Windows;
    std::optional<TFileLock> Lock;
    std::optional<TInstallTransaction> Transaction;
    bool ReplaceUpdaterAsked = false;
    int SaveKeep = kDefaultSaveKeep;
    const UpdaterFiles OwnFiles;
    // For the upgrade log: the user's files kept, removals made or skipped.
    std::vector<std::string> Notes;
    // The publisher keys the signed action list hands on (a key rotation); empty: none.
    std::string RotatedKeys;
    // The installed version, when the publisher withdrew it and the list offers an older one.
    std::string Withdrawn;
    std::optional<std::int64_t> KeptBytes;
    std::string RemovalError;  // why a removal of the running step failed
    // A delta is tried once per "Update now"; once built, Install takes it.
    bool DeltaTried = false;
    std::optional<DeltaBuild> BuiltDelta;
    TDownloadReport Report;
};
