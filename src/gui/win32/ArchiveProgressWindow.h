// Unit zipProgressForm, native: the archive progress window. It runs one archive step (the
// backup in add mode, with Cancel; the installation in extract mode, without) and shows the
// item being processed and the progress of its archive operation. The step reports through
// the ArchiveJobMonitor this window implements; the window keeps painting and sees Cancel
// from inside the step's progress reports.
//
// Main thread only. The job runs once the window is shown (Execute); 500 ms after it has
// ended the window closes itself and the caller reads the job's Outcome.
#pragma once

#include <optional>
#include <string>

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "upgrade/ProgressWindows.h"

class TFormZipProgress : public NativeWindow, public ArchiveJobMonitor {
  public:
    // Add mode (the backup) keeps the button row; extract mode cuts the window to an outer
    // height of 81 pixels, without it. showCancel shows or hides BitBtnCancel.
    explicit TFormZipProgress(HWND owner = nullptr, bool addMode = true, bool showCancel = true);
    ~TFormZipProgress() override;

    // Sets the caption and the job that the next showing runs.
    void PrepareJob(const std::string& caption, ArchiveJob job);
    // Shows the window, runs the job and the modal loop over the owner until it has closed.
    void Execute();

    HWND LabelFilename = nullptr;
    HWND Gauge1 = nullptr;
    HWND BitBtnCancel = nullptr;

    const bool AddMode;
    // The job's own outcome, once it has run; read after Execute has returned.
    std::optional<StepOutcome> Outcome;

    // Runs the job, once.
    void FormActivate();
    void BitBtnCancelClick();
    void TimerCloseTimer();

    // ArchiveJobMonitor.
    void ShowItem(const std::string& item) override;
    // The gauge takes the percentage rounded to the nearest whole number, halves to even;
    // then the pending messages are handled, so it repaints and sees Cancel.
    void ArchiveProgress(double percent) override;
    bool StopRequested() const override { return stopRequested_; }
    void ArchiveFailure(const std::string& errorText) override;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Finish();

    HWND owner_;
    FontHandle font_;
    HICON cancelGlyph_ = MakeGlyph(Glyph::Cancel);
    ArchiveJob job_;
    bool stopRequested_ = false;
    bool closed_ = false;
    enum class Phase { Waiting, Running, Ended };
    Phase phase_ = Phase::Waiting;
};

// Shows a new archive progress window modally over owner (with Cancel for a backup, without
// for an installation), runs the job in it, and returns the job's outcome once the window has
// closed itself.
StepOutcome ShowArchiveJobWindow(HWND owner, ArchiveJobKind kind, const ArchiveJob& job);
