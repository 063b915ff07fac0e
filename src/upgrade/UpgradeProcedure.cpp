#include "upgrade/UpgradeProcedure.h"

#include <exception>

#include "upgrade/UpgradeLog.h"

namespace {

constexpr const char* kAbortLine = "Upgrading of the current version aborted.";

// Runs the closing step when the procedure ends, whichever way it ends.
class CloseOnExit {
  public:
    explicit CloseOnExit(IUpgradeView& view, TUpgradeLog* log, const TStatusLines& status)
        : view_(view), log_(log), status_(status) {}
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

void TUpgradeProcedure::ReportStepFailure(const StepOutcome& outcome) {
    AppendStatus(StepStatusWord(outcome.Status));
    View.EndUpgrade(TUpgradeEnd::Aborted);
    AddLine(kAbortLine);
}

void TUpgradeProcedure::Record(const StepOutcome& outcome, const std::string& step) {
    if (Log && !outcome.Succeeded() && !outcome.ErrorText.empty())
        Log->Note(step + ": " + outcome.ErrorText);
}

void TUpgradeProcedure::ShowDownloadSize(const TActionList& list) {
    std::int64_t total = 0;
    for (const TArchiveDigest& digest : list.ReleaseDigests) {
        if (digest.Size < 0) return;  // a list that does not say
        total += digest.Size;
    }
    if (list.ReleaseDigests.empty()) return;
    View.ShowDownloadSize(SizeText(total));
    if (Log) Log->Note("Download size: " + SizeText(total));
}

void TUpgradeProcedure::ReportDownload(const TDownloadReport& report) {
    if (report.Used.empty()) return;
    AppendStatus(report.Used +
                 (report.PassedOver.empty() ? "" : " (" + report.PassedOver + ")"));
    if (!Log) return;
    Log->Note("Downloaded: " + report.Used);
    if (!report.PassedOver.empty()) Log->Note("Delta passed over: " + report.Detail);
}

StepOutcome TUpgradeProcedure::Download(IUpgradeSteps& steps) {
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

void TUpgradeProcedure::Run(IUpgradeSteps& steps) {
    Status_.Clear();
    if (Log) Log->BeginRun();
    const CloseOnExit close(View, Log, Status_);

    View.BeginUpgrade();
    AddLine("Start upgrade");
    AddLine("Get action list ...");
    TActionListReply reply = steps.FetchActionList();
    if (!reply.List) {
        if (Log && !reply.Failure.empty()) Log->Note("Get action list: " + reply.Failure);
        AppendStatus("Failed");
        View.EndUpgrade(TUpgradeEnd::Aborted);
        AddLine(kAbortLine);
        return;
    }
    ActionList_ = std::move(reply.List);
    const TActionList& list = *ActionList_;
    AppendStatus("Done");
    ShowDownloadSize(list);

    AddLine("Download release ...");
    const StepOutcome downloaded = Download(steps);
    if (!downloaded.Succeeded()) {
        ReportStepFailure(downloaded);
        return;
    }
    AppendStatus("Done");
    ReportDownload(steps.DownloadReport());

    if (!list.SavePaths.empty()) {
        AddLine("Save current Version ...");
        View.SetDialogEnabled(false);
        const StepOutcome backup = steps.Backup(list.SavePaths);
        Record(backup, "Backup");
        if (!backup.Succeeded()) {
            ReportStepFailure(backup);
            AppendStatus(backup.ErrorText);
            return;
        }
        AppendStatus("Done");
    }

    // A removal that cannot be made safely is rolled back and ends the upgrade, as a failed
    // backup does: nothing of the installation changed.
    const auto removal = [&](const char* label, const StepOutcome& outcome) {
        Record(outcome, label);
        if (outcome.Succeeded()) {
            AppendStatus("Done");
            return true;
        }
        ReportStepFailure(outcome);
        AppendStatus(outcome.ErrorText);
        return false;
    };
    if (!list.FilesToDelete.empty()) {
        AddLine("Remove obsolete files ...");
        if (!removal("Remove obsolete files", steps.RemoveFiles(list.FilesToDelete))) return;
    }
    if (!list.FoldersToDelete.empty()) {
        AddLine("Remove obsolete folders ...");
        if (!removal("Remove obsolete folders", steps.RemoveFolders(list.FoldersToDelete)))
            return;
    }
    if (list.CheckShortcuts) {
        AddLine("Update shortcut(s) ...");
        AppendStatus("Modified Shortcut:" + std::to_string(steps.RewriteShortcuts()));
    }

    AddLine("Install release ...");
    const StepOutcome installed = steps.Install(list);
    Record(installed, "Installation");
    if (!installed.Succeeded()) {
        AppendStatus("Error!");
        AppendStatus(installed.ErrorText);
        View.EndUpgrade(TUpgradeEnd::InstallFailed);
        return;
    }
    if (steps.WriteReleaseVersion()) {
        AppendStatus("Done successfuly");
        View.EndUpgrade(TUpgradeEnd::Finished);
    } else {
        AppendStatus("The system is not able to modify the configuration file!");
        View.EndUpgrade(TUpgradeEnd::WriteBackFailed);
    }
    try {
        steps.ReloadSettings();
    } catch (const std::exception& error) {
        // The upgrade itself is over; the user learns why a later launch may use old settings.
        AddLine(std::string("Reading the settings again failed: ") + error.what());
        if (Log) Log->Note(std::string("Settings: ") + error.what());
    }
}
