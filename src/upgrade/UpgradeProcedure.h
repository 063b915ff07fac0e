// The upgrade procedure behind "Update now": the steps of an upgrade in their fixed order,
// one status line per step, a stop at the first step that fails, and the state the release
// dialog is left in.
//
// Main thread; Run blocks until the procedure has ended (the steps show their progress
// windows and keep the application painting). The steps and the dialog come in through the
// two interfaces below, so the procedure runs without a window in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/StepOutcome.h"
#include "upgrade/ActionList.h"
#include "upgrade/ConsentInstallation.h"
#include "upgrade/InstallationAccess.h"
#include "upgrade/StatusLines.h"

class TUpgradeLog;

// What a release download fetched, for its status line and the upgrade log.
struct TDownloadReport {
    std::string Used;        // "delta from 1.0, 2.4 MB" or "full release, 33.0 MB"
    std::string PassedOver;  // why a delta was not used, in a few words; empty when it was
    std::string Detail;      // the same with the files and the reasons, for the log
};

// The steps of an upgrade; TUpgradeSteps carries them out, tests give results of their own.
// A failed outcome's text says why, for the status box and the log.
class IUpgradeSteps {
  public:
    virtual ~IUpgradeSteps() = default;
    // Request 3, stored as "actionlist.ini" and read; or why it was not obtained.
    virtual TActionListReply FetchActionList() = 0;
    // Every release file and its signature from `server` into the staging folder.
    virtual StepOutcome Download(const std::string& server, const TActionList& list) = 0;
    // Whether this user can change everything the upgrade of `list` will change; asked once
    // the list is known, before the download.
    virtual TAccessVerdict Access(const TActionList& list) {
        (void)list;
        return {};
    }
    virtual StepOutcome Backup(const std::vector<std::string>& masks) = 0;
    // Failed, with the reason, when an obsolete path could not be set aside or journalled:
    // the installation is then back as it was.
    virtual StepOutcome RemoveFiles(const std::vector<std::string>& entries) = 0;
    virtual StepOutcome RemoveFolders(const std::vector<std::string>& entries) = 0;
    // The number of shortcuts rewritten.
    virtual int RewriteShortcuts() = 0;
    // For an installation this user cannot change: the backup, the removals, the installation
    // and the commit, run by a second instance started with the administrator's consent;
    // `progress` gets its status lines as they come.
    virtual TConsentInstall InstallWithConsent(
        const std::function<void(const TInstallProgress&)>& progress) {
        (void)progress;
        return {TConsentInstall::Kind::NotStarted, {}, "no way to ask for consent here"};
    }
    virtual StepOutcome Install(const TActionList& list) = 0;
    // What the steps did that the upgrade log should say (the user's files kept, files
    // removed, removals skipped), since the last call; empty when the steps do not say.
    virtual std::vector<std::string> TakeNotes() { return {}; }
    // What the last successful download fetched; empty when the steps do not say.
    virtual TDownloadReport DownloadReport() const { return {}; }
    // The installed version, from which a delta of the list may start; empty: none does.
    virtual std::string InstalledVersion() const { return {}; }
    // Writes the release version into the application's configuration (the commit of the
    // installation).
    virtual StepOutcome WriteReleaseVersion() = 0;
    // The room the restore point the last commit kept takes, in bytes; none when it kept none.
    virtual std::optional<std::int64_t> KeptRestorePointBytes() const { return std::nullopt; }
    // Reads the settings again; may throw std::system_error.
    virtual void ReloadSettings() = 0;
    // The installed version, once the fetched list is the publisher's withdrawal of it in
    // favour of the older offered version; empty for an upgrade.
    virtual std::string WithdrawnVersion() const { return {}; }
    virtual std::string OfferedVersion() const { return {}; }
    // Going back to a withdrawn release's predecessor from the restore point: nothing when
    // the restore point does not hold the offered version (the full release is downloaded
    // then); otherwise whether the return was done, which changes nothing when it fails.
    virtual std::optional<StepOutcome> ReturnFromRestorePoint() { return std::nullopt; }
};

// How the procedure leaves the dialog.
enum class TUpgradeEnd {
    // "Update now" and "Later..." enabled, animation stopped and hidden: after any failure.
    // A failed installation or commit is rolled back, so "Later..." starts the version that
    // is installed, as after an early failure.
    Aborted,
    Finished,  // "Launch Application" shown, the other two hidden, animation stopped
};

// What the procedure changes on the dialog.
class IUpgradeView {
  public:
    virtual ~IUpgradeView() = default;
    // Busy cursor, "Update now" and "Later..." disabled, animation shown and running, the
    // text box cleared to plain text.
    virtual void BeginUpgrade() = 0;
    // Shows the status lines and repaints the box at once.
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void SetDialogEnabled(bool enabled) = 0;
    // Shows how much the release download will fetch (the delta's size when a delta will be
    // taken), as SizeText gives it, once the action list has said so.
    virtual void ShowDownloadSize(const std::string& size) = 0;
    virtual void EndUpgrade(TUpgradeEnd end) = 0;
    // The dialog enabled again and the arrow cursor back; runs on every path.
    virtual void CloseUpgrade() = 0;
};

// The procedure of "Update now", kept for the life of the release dialog: it owns the action
// list of the last run that obtained one, which the dialog's close reads.
class TUpgradeProcedure {
  public:
    // `log`, when given, receives a record of each run.
    explicit TUpgradeProcedure(IUpgradeView& view, TUpgradeLog* log = nullptr)
        : View(view), Log(log) {}

    // The procedure of one "Update now", through `steps`. Errors a step lets escape
    // propagate, after the dialog has been enabled again.
    void Run(IUpgradeSteps& steps);

    // The action list of the last run that obtained one; none before.
    const std::optional<TActionList>& ActionList() const { return ActionList_; }
    const TStatusLines& Status() const { return Status_; }

  private:
    void AddLine(const std::string& line);
    void AppendStatus(const std::string& word);
    // A step that stopped the run: `word` on its line, the reason on the next, the dialog
    // back to Aborted, the abort line when the installation was not reached, and, after a
    // failure (not a cancel), a last line naming the log.
    void Stop(const std::string& word, const StepOutcome& outcome, bool beforeInstallation);
    void Record(const StepOutcome& outcome, const std::string& step);
    // Each returns false when it stopped the run.
    bool FetchActionList(IUpgradeSteps& steps);
    // Ends the run, before the download, when this user cannot change the installation and no
    // administrator can be asked.
    bool CheckAccess(IUpgradeSteps& steps);
    // The rest of the run in the second instance: its status lines after the ones both show,
    // and how it ended. True when it installed the release.
    bool InstallWithConsent(IUpgradeSteps& steps);
    void ShowSecondInstance(const std::vector<std::string>& own, const std::string& status);
    // For a withdrawn installed version: says so, and returns from the restore point when
    // it holds the offered version. True when that ended the upgrade.
    bool ReturnedFromRestorePoint(IUpgradeSteps& steps);
    bool Download(IUpgradeSteps& steps);
    bool Backup(IUpgradeSteps& steps);
    bool Remove(IUpgradeSteps& steps);
    bool Install(IUpgradeSteps& steps);
    // The version write that commits the installation; its line ends the run either way.
    void WriteReleaseVersion(IUpgradeSteps& steps);
    // The download from the first server, then the second.
    StepOutcome DownloadFromEitherServer(IUpgradeSteps& steps);
    // The steps' notes into the log.
    void RecordNotes(IUpgradeSteps& steps);
    // Which release the download used, on its status line and in the log.
    void ReportDownload(const TDownloadReport& report);
    // What the download will fetch, when the list gives its size.
    void ShowDownloadSize(const TActionList& list, const std::string& installed);

    IUpgradeView& View;
    TUpgradeLog* const Log;
    std::optional<TActionList> ActionList_;
    TStatusLines Status_;
    bool NeedsConsent = false;  // of the run under way
};
