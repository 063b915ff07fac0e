// Unit zipProgressForm: the archive progress window. It runs one archive step (the backup in
// add mode, with Cancel; the installation in extract mode, without) and shows the item being
// processed and the progress of its archive operation. The step reports through the
// ArchiveJobMonitor this window implements; the window keeps painting and sees Cancel from
// inside the step's progress reports.
//
// Main thread only. The job runs once the window is shown (modally, by exec); 500 ms after
// it has ended the window closes itself and the caller reads the job's Outcome.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "upgrade/ProgressWindows.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TFormZipProgress : public QDialog, public ArchiveJobMonitor {
    Q_OBJECT
  public:
    // Add mode (the backup) keeps the button row; extract mode cuts the window to an outer
    // height of 81 pixels, without it. showCancel shows or hides BitBtnCancel.
    explicit TFormZipProgress(QWidget* owner = nullptr, bool addMode = true,
                              bool showCancel = true);

    // Sets the caption and the job that the next showing runs.
    void PrepareJob(const QString& caption, ArchiveJob job);

    QLabel* LabelFilename;
    QProgressBar* Gauge1;
    QPushButton* BitBtnCancel;
    QTimer* TimerClose;

    bool AddMode;
    // The job's own outcome, once it has run; read after the modal loop has returned.
    std::optional<StepOutcome> Outcome;

    // Runs the job, once: at the first showing, from the event loop.
    void FormActivate();
    void BitBtnCancelClick();
    void TimerCloseTimer();

    // ArchiveJobMonitor.
    void ShowItem(const std::string& item) override;
    // The gauge takes the percentage rounded to the nearest whole number, halves to even;
    // then the window's pending events are processed, so it repaints and sees Cancel.
    void ArchiveProgress(double percent) override;
    bool StopRequested() const override { return stopRequested_; }
    void ArchiveFailure(const std::string& errorText) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    ArchiveJob job_;
    bool stopRequested_ = false;
    enum class Phase { Waiting, Running, Ended };
    Phase phase_ = Phase::Waiting;
};

// Shows a new archive progress window modally over owner (with Cancel for a backup, without
// for an installation), runs the job in it, and returns the job's outcome once the window has
// closed itself.
StepOutcome ShowArchiveJobWindow(QWidget* owner, ArchiveJobKind kind, const ArchiveJob& job);
