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

void TUpgradeProcedure::ReportStepFailure() {
    const std::string word = StepResultWord(StepResult);
    if (!word.empty()) AppendStatus(word);
    View.EndUpgrade(TUpgradeEnd::Aborted);
    AddLine(kAbortLine);
}

void TUpgradeProcedure::Record(const TStepOutcome& outcome, const std::string& step) {
    StepResult = outcome.StepResult;
    StepError = outcome.StepError;
    if (Log && !outcome.Succeeded() && !outcome.StepError.empty())
        Log->Note(step + ": " + outcome.StepError);
}

bool TUpgradeProcedure::Download() {
    if (ActionList_.ReleaseFiles.empty()) {
        Record({kStepFailed, "The action list names no release file."}, "Download");
        return false;
    }
    // A cancel is the user's answer and ends the step; any other failure tries the second
    // server, when there is one.
    for (const std::string* server : {&ActionList_.DownloadServer1, &ActionList_.DownloadServer2}) {
        if (StepResult == kStepAborted) break;
        if (server->empty()) {
            Record({kStepFailed, "The action list names no download server."}, "Download");
            continue;
        }
        if (Log) Log->Note("Download server: " + *server);
        Record(Steps.DownloadRelease(*server, ActionList_), "Download");
        if (StepResult == kStepDone) return true;
    }
    return false;
}

void TUpgradeProcedure::Run() {
    StepResult = kStepNone;
    StepError.clear();
    Status_.Clear();
    if (Log) Log->BeginRun();
    const CloseOnExit close(View, Log, Status_);

    View.BeginUpgrade();
    AddLine("Start upgrade");
    AddLine("Get action list ...");
    ActionListLoaded_ = false;
    std::optional<TActionList> list = Steps.RequestActionList();
    if (!list) {
        AppendStatus("Failed");
        View.EndUpgrade(TUpgradeEnd::Aborted);
        AddLine(kAbortLine);
        return;
    }
    ActionList_ = std::move(*list);
    ActionListLoaded_ = true;
    AppendStatus("Done");

    AddLine("Download release ...");
    if (!Download()) {
        ReportStepFailure();
        return;
    }
    AppendStatus("Done");

    if (!ActionList_.SavePaths.empty()) {
        AddLine("Save current Version ...");
        View.SetDialogEnabled(false);
        Record(Steps.SaveCurrentVersion(ActionList_.SavePaths), "Backup");
        if (StepResult != kStepDone) {
            ReportStepFailure();
            AppendStatus(StepError);
            return;
        }
        AppendStatus("Done");
    }

    if (!ActionList_.FilesToDelete.empty()) {
        AddLine("Remove obsolete files ...");
        Steps.RemoveObsoleteFiles(ActionList_.FilesToDelete);
        AppendStatus("Done");
    }
    if (!ActionList_.FoldersToDelete.empty()) {
        AddLine("Remove obsolete folders ...");
        Steps.RemoveObsoleteFolders(ActionList_.FoldersToDelete);
        AppendStatus("Done");
    }
    if (ActionList_.CheckShortcuts) {
        AddLine("Update shortcut(s) ...");
        AppendStatus("Modified Shortcut:" + std::to_string(Steps.UpdateShortcuts()));
    }

    AddLine("Install release ...");
    Record(Steps.InstallRelease(ActionList_), "Installation");
    if (StepResult != kStepDone) {
        AppendStatus("Error!");
        AppendStatus(StepError);
        View.EndUpgrade(TUpgradeEnd::InstallFailed);
        return;
    }
    if (Steps.SaveReleaseVersion()) {
        AppendStatus("Done successfuly");
        View.EndUpgrade(TUpgradeEnd::Finished);
    } else {
        AppendStatus("The system is not able to modify the configuration file!");
        View.EndUpgrade(TUpgradeEnd::WriteBackFailed);
    }
    try {
        Steps.ReadSettings();
    } catch (const std::exception& error) {
        // The upgrade itself is over; the user learns why a later launch may use old settings.
        AddLine(std::string("Reading the settings again failed: ") + error.what());
        if (Log) Log->Note(std::string("Settings: ") + error.what());
    }
}
