// The upgrade procedure behind "Update now": the steps of an upgrade in their fixed order,
// one status line per step, a stop at the first step that fails, and the state the release
// dialog is left in.
//
// Main thread; Run blocks until the procedure has ended (the steps show their own progress
// windows and keep the application painting). The steps and the dialog come in through the
// two interfaces below, so the procedure runs without a window in tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "upgrade/ActionList.h"
#include "upgrade/StatusLines.h"
#include "upgrade/StepOutcome.h"

class TUpgradeLog;

// What an upgrade does; the release dialog implements each step with its windows.
class IUpgradeSteps {
  public:
    virtual ~IUpgradeSteps() = default;
    // Request 3, stored as "actionlist.ini" and read; nothing when it was not obtained.
    virtual std::optional<TActionList> RequestActionList() = 0;
    // Every release file and its signature from `server` into the staging folder.
    virtual TStepOutcome DownloadRelease(const std::string& server, const TActionList& list) = 0;
    virtual TStepOutcome SaveCurrentVersion(const std::vector<std::string>& masks) = 0;
    virtual void RemoveObsoleteFiles(const std::vector<std::string>& entries) = 0;
    virtual void RemoveObsoleteFolders(const std::vector<std::string>& entries) = 0;
    // The number of shortcuts rewritten.
    virtual int UpdateShortcuts() = 0;
    virtual TStepOutcome InstallRelease(const TActionList& list) = 0;
    // Writes the release version into the application's configuration; false when it cannot.
    virtual bool SaveReleaseVersion() = 0;
    // Reads the settings again; may throw std::system_error.
    virtual void ReadSettings() = 0;
};

// How the procedure leaves the dialog.
enum class TUpgradeEnd {
    Aborted,          // "Update now" and "Later..." enabled, animation stopped and hidden
    InstallFailed,    // both disabled, animation still running
    WriteBackFailed,  // both disabled, animation stopped and hidden
    Finished,         // "Launch Application" shown, the other two hidden, animation stopped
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
    virtual void EndUpgrade(TUpgradeEnd end) = 0;
    // The dialog enabled again and the arrow cursor back; runs on every path.
    virtual void CloseUpgrade() = 0;
};

class TUpgradeProcedure {
  public:
    // `log`, when given, receives a record of each run.
    TUpgradeProcedure(IUpgradeSteps& steps, IUpgradeView& view, TUpgradeLog* log = nullptr)
        : Steps(steps), View(view), Log(log) {}

    // The procedure of one "Update now". Errors a step lets escape propagate, after the
    // dialog has been enabled again.
    void Run();

    // The action list of the last run that obtained one.
    const TActionList& ActionList() const { return ActionList_; }
    bool ActionListLoaded() const { return ActionListLoaded_; }
    const TStatusLines& Status() const { return Status_; }
    TStepOutcome LastOutcome() const { return {StepResult, StepError}; }

  private:
    void AddLine(const std::string& line);
    void AppendStatus(const std::string& word);
    // The step's word, the dialog back to Aborted, and the abort line.
    void ReportStepFailure();
    void Record(const TStepOutcome& outcome, const std::string& step);
    bool Download();

    IUpgradeSteps& Steps;
    IUpgradeView& View;
    TUpgradeLog* const Log;
    TActionList ActionList_;
    bool ActionListLoaded_ = false;
    TStatusLines Status_;
    int32_t StepResult = kStepNone;
    std::string StepError;
};
