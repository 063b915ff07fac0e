/*
 * Drives one upgrade from fetching the action list to reading the settings again. Run calls the
 * private step methods in order; a step that returns false has already written its outcome and set
 * the dialog's end state, so Run just returns. The steps share Status_, whose last line receives
 * the next outcome, and ActionList_, which must be filled before the later steps read it. The work
 * takes one of three ways: a second instance with consent, a return from the restore point, or the
 * ordinary installation here. The log gets details as they occur and the status lines at the end.
 */
#include "upgrade/UpgradeProcedure.h"

#include <algorithm>
#include <exception>

#include "upgrade/UpgradeLog.h"

namespace {

constexpr const char* kAbortLine = "Upgrading of the current version aborted.";

// Runs the closing step when the procedure ends, whichever way it ends.
class CloseOnExit {
  public:
    // The status is held by reference, so the record written at the end includes lines added after
    // this object was made.
    explicit CloseOnExit(IUpgradeView& view, TUpgradeLog* log, const TStatusLines& status)
        : view_(view), log_(log), status_(status) {}
    // Also runs while an exception leaves Run. The dialog is released before the log is written.
    ~CloseOnExit() {
        view_.CloseUpgrade();
        if (log_) log_->EndRun(status_.Lines());
    }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

  private:
    IUpgradeView& view_;
    TUpgradeLog* log_;
    const TStatusLines& status_;
};

}  // namespace

void TUpgradeProcedure::AddLine(const std::string& line) {
    Status_.Add(line);
    View.ShowStatus(Status_.Text());
}

void TUpgradeProcedure::AppendStatus(const std::string& word) {
    Status_.AppendStatus(word);
    View.ShowStatus(Status_.Text());
}

// The order counts: the word goes on the last line, so it must be appended before the reason adds
// a line of its own. The box gets the reason's first sentence without user info; callers that want
// the full text logged call Record as well.
void TUpgradeProcedure::Stop(const std::string& word, const StepOutcome& outcome,
                             bool beforeInstallation) {
    AppendStatus(word);
    if (!outcome.ErrorText.empty()) AddLine(ReasonLine(WithoutUserInfo(outcome.ErrorText)));
    View.EndUpgrade(TUpgradeEnd::Aborted);
    if (beforeInstallation) AddLine(kAbortLine);
    if (Log && outcome.Status == StepStatus::Failed) AddLine("See " + Log->FilePath());
}

void TUpgradeProcedure::Record(const StepOutcome& outcome, const std::string& step) {
    if (Log && !outcome.Succeeded() && !outcome.ErrorText.empty())
        Log->Note(step + ": " + outcome.ErrorText);
}

// The notes are taken even without a log, so they do not pile up for a later call.
void TUpgradeProcedure::RecordNotes(IUpgradeSteps& steps) {
    for (const std::string& note : steps.TakeNotes())
        if (Log) Log->Note(note);
}

void TUpgradeProcedure::ShowDownloadSize(const TActionList& list, const std::string& installed) {
    const std::optional<std::int64_t> size = PlannedDownloadSize(list, installed);
    if (!size) return;
    View.ShowDownloadSize(SizeText(*size));
    if (Log) Log->Note("Download size: " + SizeText(*size));
}

// Call this after the step's "Done" has been appended: an outcome goes on the last line, which
// would otherwise be one of these details. The lines are added to Status_ directly so that the box
// is repainted once.
void TUpgradeProcedure::ReportDownload(const TDownloadReport& report) {
    if (report.Used.empty()) return;
    // Under the step's line, as a reason stands, so that every line fits the box.
    for (const std::string& line : DetailLines(report.Used)) Status_.Add(line);
    if (!report.PassedOver.empty())
        for (const std::string& line : DetailLines("(" + report.PassedOver + ")"))
            Status_.Add(line);
    View.ShowStatus(Status_.Text());
    if (!Log) return;
    Log->Note("Downloaded: " + report.Used);
    if (!report.PassedOver.empty()) Log->Note("Delta passed over: " + report.Detail);
}

// The loop ends early on success or on a cancel. Each failed attempt is recorded, so the log can
// hold the first server's error even when the second one delivers.
StepOutcome TUpgradeProcedure::DownloadFromEitherServer(IUpgradeSteps& steps) {
    const TActionList& list = *ActionList_;
    if (list.ReleaseFiles.empty()) {
        const StepOutcome none = StepOutcome::Failed("The action list names no release file.");
        Record(none, "Download");
        return none;
    }
    // A cancel is the user's answer and ends the step; any other failure tries the second
    // server, when there is one.
    StepOutcome outcome;
    for (const std::string* server : {&list.DownloadServer1, &list.DownloadServer2}) {
        if (server->empty()) {
            outcome = StepOutcome::Failed("The action list names no download server.");
        } else {
            if (Log) Log->Note("Download server: " + *server);
            outcome = steps.Download(*server, list);
        }
        Record(outcome, "Download");
        if (outcome.Status != StepStatus::Failed) break;
    }
    return outcome;
}

bool TUpgradeProcedure::FetchActionList(IUpgradeSteps& steps) {
    AddLine("Get action list ...");
    TActionListReply reply = steps.FetchActionList();
    if (!reply.List) {
        const StepOutcome failed = StepOutcome::Failed(reply.Failure);
        Record(failed, "Get action list");
        Stop("Failed", failed, true);
        return false;
    }
    // Assigned on success alone, so a failed fetch leaves the list of an earlier run in place.
    ActionList_ = std::move(reply.List);
    AppendStatus("Done");
    return true;
}

bool TUpgradeProcedure::CheckAccess(IUpgradeSteps& steps) {
    const TAccessVerdict verdict = steps.Access(*ActionList_);
    // Set anew in each run that gets this far, so the answer of an earlier run does not carry
    // over.
    NeedsConsent = verdict.Access == TInstallAccess::NeedsConsent;
    if (NeedsConsent && Log)
        Log->Note("Access: cannot change " + verdict.Unchangeable +
                  "; the installation asks for the administrator's consent");
    // Both remaining verdicts go on: NeedsConsent merely makes Run choose the second instance
    // after the download.
    if (verdict.Access != TInstallAccess::NoWayToAsk) return true;
    AddLine(verdict.Message);
    if (Log) Log->Note("Access: cannot change " + verdict.Unchangeable + "; " + verdict.Message);
    // No "See" line: this user could not write that log either.
    View.EndUpgrade(TUpgradeEnd::Aborted);
    AddLine(kAbortLine);
    return false;
}

// False means the caller goes on with the full download: the version was not withdrawn, the
// restore point does not hold the offered version, or the return failed. A failed return therefore
// sets no end state for the dialog.
bool TUpgradeProcedure::ReturnedFromRestorePoint(IUpgradeSteps& steps) {
    const std::string withdrawn = steps.WithdrawnVersion();
    if (withdrawn.empty()) return false;
    const std::string going = "Version " + withdrawn + " was withdrawn by its publisher: going back to " +
                              steps.OfferedVersion();
    AddLine(going);
    if (Log) Log->Note(going);
    const std::optional<StepOutcome> back = steps.ReturnFromRestorePoint();
    if (!back) return false;
    AddLine("Return to the previous version ...");
    if (!back->Succeeded()) {
        // Nothing changed: the full older release is downloaded instead.
        Record(*back, "Return to the previous version");
        AppendStatus("Failed");
        return false;
    }
    AppendStatus("Done successfuly");
    if (Log) Log->Note("Returned to " + steps.OfferedVersion() + " from the restore point");
    View.EndUpgrade(TUpgradeEnd::Finished);
    return true;
}

// ActionList_ must hold a list here. The report is read after a success, when it describes the
// download that has just ended.
bool TUpgradeProcedure::Download(IUpgradeSteps& steps) {
    // Shown only now: a return from the restore point downloads nothing.
    ShowDownloadSize(*ActionList_, steps.InstalledVersion());
    AddLine("Download release ...");
    const StepOutcome downloaded = DownloadFromEitherServer(steps);
    if (!downloaded.Succeeded()) {
        Stop(StepStatusWord(downloaded.Status), downloaded, true);
        return false;
    }
    AppendStatus("Done");
    ReportDownload(steps.DownloadReport());
    return true;
}

bool TUpgradeProcedure::Backup(IUpgradeSteps& steps) {
    const TActionList& list = *ActionList_;
    // Nothing to save is a success and leaves no line in the box.
    if (list.SavePaths.empty()) return true;
    AddLine("Save current Version ...");
    // The dialog stays disabled through the steps that follow; CloseOnExit releases it when Run
    // ends, if a stop has not done so earlier.
    View.SetDialogEnabled(false);
    const StepOutcome backup = steps.Backup(list.SavePaths);
    Record(backup, "Backup");
    if (!backup.Succeeded()) {
        Stop(StepStatusWord(backup.Status), backup, true);
        return false;
    }
    AppendStatus("Done");
    return true;
}

bool TUpgradeProcedure::Remove(IUpgradeSteps& steps) {
    const TActionList& list = *ActionList_;
    // Files come before folders, each row pairing a list with its status line and the step that
    // handles it. Both steps share one signature, so a single loop can treat their outcomes alike.
    const struct {
        const std::vector<std::string>& entries;
        const char* line;
        StepOutcome (IUpgradeSteps::*remove)(const std::vector<std::string>&);
    } removals[] = {
        {list.FilesToDelete, "Remove obsolete files ...", &IUpgradeSteps::RemoveFiles},
        {list.FoldersToDelete, "Remove obsolete folders ...", &IUpgradeSteps::RemoveFolders},
    };
    for (const auto& removal : removals) {
        if (removal.entries.empty()) continue;
        AddLine(removal.line);
        // The call through the member pointer is still virtual, so it reaches the override of the
        // object passed in.
        const StepOutcome removed = (steps.*removal.remove)(removal.entries);
        // Notes are taken before the outcome is tested, so the log also tells what was done before
        // a failure.
        RecordNotes(steps);
        Record(removed, "Removal");
        if (!removed.Succeeded()) {
            Stop(StepStatusWord(removed.Status), removed, true);
            return false;
        }
        AppendStatus("Done");
    }
    return true;
}

// On success the line is left without an outcome, because the version write that follows commits
// the installation and puts its own result there.
bool TUpgradeProcedure::Install(IUpgradeSteps& steps) {
    AddLine("Install release ...");
    const StepOutcome installed = steps.Install(*ActionList_);
    RecordNotes(steps);
    Record(installed, "Installation");
    if (!installed.Succeeded()) {
        // The false leaves out the abort line, which is for runs stopped before the installation.
        Stop("Error!", installed, false);
        return false;
    }
    return true;
}

void TUpgradeProcedure::WriteReleaseVersion(IUpgradeSteps& steps) {
    const StepOutcome written = steps.WriteReleaseVersion();
    RecordNotes(steps);
    Record(written, "Version");
    // Here the word lands on the "Install release ..." line that Install left open.
    if (!written.Succeeded()) {
        Stop("The system is not able to modify the configuration file!", written, false);
        return;
    }
    AppendStatus("Done successfuly");
    // The user and the log learn what returning to the old version costs on the disk.
    if (const std::optional<std::int64_t> kept = steps.KeptRestorePointBytes()) {
        const std::string line = "Previous version kept to return to: " + SizeText(*kept);
        AddLine(line);
        if (Log) Log->Note(line);
    }
    View.EndUpgrade(TUpgradeEnd::Finished);
}

// Rebuilds the box from this instance's own lines plus what the second instance adds. Because it
// starts from `own` each time, a new progress text replaces the previous one instead of growing
// below it.
void TUpgradeProcedure::ShowSecondInstance(const std::vector<std::string>& own,
                                           const std::string& status) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= status.size();) {
        // Without a further line break, find gives npos and min turns it into the text's length;
        // start then becomes length + 1 and the loop ends. "a\nb" gives "a" and "b".
        const std::size_t end = std::min(status.find('\n', start), status.size());
        lines.push_back(status.substr(start, end - start));
        start = end + 1;
    }
    // It repeats the list and the download, which it checked again: those lines stand once.
    std::size_t same = 0;
    while (same < lines.size() && same < own.size() && lines[same] == own[same]) ++same;
    // Just the common beginning is dropped. If both start with the same three lines and the other
    // has five, its last two are added; after the first difference, equal lines are kept.
    Status_.Clear();
    for (const std::string& line : own) Status_.Add(line);
    for (std::size_t i = same; i < lines.size(); ++i) Status_.Add(lines[i]);
    View.ShowStatus(Status_.Text());
}

bool TUpgradeProcedure::InstallWithConsent(IUpgradeSteps& steps) {
    // A copy is needed, since ShowSecondInstance clears Status_ and refills it from these lines.
    const std::vector<std::string> own = Status_.Lines();
    View.SetDialogEnabled(false);
    const TConsentInstall done = steps.InstallWithConsent([&](const TInstallProgress& progress) {
        // An archive step's percent stands after its line while it runs.
        ShowSecondInstance(own, progress.Percent ? progress.Status + " " +
                                                       std::to_string(*progress.Percent) + "%"
                                                 : progress.Status);
    });
    // The final status replaces the last progress text, and with it a percentage that may still
    // stand there.
    if (!done.Status.empty()) ShowSecondInstance(own, done.Status);
    using Kind = TConsentInstall::Kind;
    switch (done.Outcome) {
        case Kind::Installed:
            if (Log) Log->Note("Installed by the instance started with the administrator's consent");
            View.EndUpgrade(TUpgradeEnd::Finished);
            return true;
        // The second instance's status lines, if it gave some, already show the step that failed,
        // so just the reason is added.
        case Kind::NotInstalled:
            if (!done.Error.empty()) AddLine(ReasonLine(done.Error));
            if (Log) Log->Note("Not installed by the instance started with the administrator's "
                               "consent" + (done.Error.empty() ? "" : ": " + done.Error));
            View.EndUpgrade(TUpgradeEnd::Aborted);
            return false;
        case Kind::NoOneToAsk:
            // The user's way forward, whole, as when this is known before the download.
            AddLine("Install release ...");
            AppendStatus("Error!");
            AddLine(done.Error);
            if (Log) Log->Note("Installation: " + done.Error);
            View.EndUpgrade(TUpgradeEnd::Aborted);
            AddLine(kAbortLine);
            return false;
        // No step ran in the second instance, so the line for the installation is added here to
        // give Stop a line for its word.
        case Kind::Refused:
        case Kind::NotStarted: {
            AddLine("Install release ...");
            const StepOutcome failed = StepOutcome::Failed(
                done.Outcome == Kind::Refused ? std::string(kConsentRefusedMessage)
                                              : "cannot ask for the administrator's consent: " +
                                                    done.Error);
            Record(failed, "Installation");
            Stop("Error!", failed, true);
            return false;
        }
    }
    return false;
}

// One run from start to end. Returning early is enough at each stop, because the closing object
// below does the final work.
void TUpgradeProcedure::Run(IUpgradeSteps& steps) {
    Status_.Clear();
    if (Log) Log->BeginRun();
    // Made after BeginRun, so the record it writes belongs to this run, and before BeginUpgrade,
    // so that an exception from there on still releases the dialog.
    const CloseOnExit close(View, Log, Status_);

    View.BeginUpgrade();
    AddLine("Start upgrade");
    // CheckAccess reads ActionList_, so it must not run unless the fetch succeeded; the
    // short-circuit sees to that.
    if (!FetchActionList(steps) || !CheckAccess(steps)) return;
    // Backup, removals and version write are not called on this way, since the second instance
    // does them.
    if (NeedsConsent) {
        // After a refusal or a failure there, the settings read at start still hold.
        if (!Download(steps) || !InstallWithConsent(steps)) return;
    } else if (!ReturnedFromRestorePoint(steps)) {
        // The backup comes before the removals, so the files to save are still in place when it
        // runs.
        if (!Download(steps) || !Backup(steps) || !Remove(steps)) return;
        if (ActionList_->CheckShortcuts) {
            AddLine("Update shortcut(s) ...");
            // The count is shown but not judged: zero rewritten shortcuts do not stop the upgrade.
            AppendStatus("Modified Shortcut:" + std::to_string(steps.RewriteShortcuts()));
        }
        // After a failed installation the settings read at start still hold.
        if (!Install(steps)) return;
        WriteReleaseVersion(steps);
    }
    // Reached after each way that installed or returned to a version. The dialog is already in its
    // Finished state, and an exception caught here does not change that.
    try {
        steps.ReloadSettings();
    } catch (const std::exception& error) {
        // The upgrade itself is over; the user learns why a later launch may use old settings.
        AddLine(std::string("Reading the settings again failed: ") + error.what());
        if (Log) Log->Note(std::string("Settings: ") + error.what());
    }
}
