// Unit ArchiveProgressWindowPresenter: what the archive progress window shows and what its
// buttons mean, for both toolkits. The backup's window has Cancel and the caption " Save in
// progress..."; the installation's has no Cancel, a window cut above the button row and the
// caption " Install in progress...". The step's job reports the item and the progress of its
// archive operation; the gauge takes the percentage rounded halves to even, and each report
// lets the window handle its pending events, so it paints and sees Cancel while the job runs.
// Cancel and a reported failure ask the job to stop. 500 ms after the job the window closes
// itself; Cancel, still enabled then, or the close box close it at once; before the job's
// end the close box does nothing, since a step cannot be left half done.
//
// Main thread only. The presenter owns its drawing; the drawing holds the presenter to pass
// clicks on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "upgrade/ProgressWindows.h"

// What a toolkit's archive progress window draws.
class IArchiveProgressWindowDrawing {
  public:
    virtual ~IArchiveProgressWindowDrawing() = default;
    // The caption, and the button row with Cancel or the window cut above it.
    virtual void Arrange(const std::string& caption, bool withCancel) = 0;
    // Shows the window, modal over its owner; returns at once.
    virtual void ShowModal() = 0;
    virtual void ShowItem(const std::string& item) = 0;
    virtual void ShowGauge(int percent) = 0;
    virtual void EnableCancel(bool enabled) = 0;
    // Handles the events already waiting (paint, clicks) and returns.
    virtual void ProcessPendingEvents() = 0;
    virtual void StartCloseTimer(std::chrono::milliseconds delay) = 0;
    virtual void StopCloseTimer() = 0;
    // Runs the modal loop until Close.
    virtual void RunModalLoop() = 0;
    // Ends the modal loop and hides the window; `byTimer` tells the toolkit's result.
    virtual void Close(bool byTimer) = 0;
};

class ArchiveProgressWindowPresenter : public IArchiveWindow {
  public:
    using MakeDrawing = std::function<std::unique_ptr<IArchiveProgressWindowDrawing>(
        ArchiveProgressWindowPresenter& presenter)>;

    static constexpr std::chrono::milliseconds kCloseDelay{500};

    // The drawing of a toolkit's window class `Form`, made as Form(owner, presenter).
    template <typename Form, typename Owner>
    static MakeDrawing DrawnBy(Owner owner) {
        return [owner](ArchiveProgressWindowPresenter& presenter) {
            return std::make_unique<Form>(owner, presenter);
        };
    }

    // Arranges the window for `kind` and shows it.
    ArchiveProgressWindowPresenter(const MakeDrawing& makeDrawing, ArchiveJobKind kind);

    // IArchiveWindow.
    void ShowItem(const std::string& item) override;
    void ArchiveProgress(double percent) override;
    bool StopRequested() const override { return stopRequested_; }
    void ArchiveFailure(const std::string& errorText) override;
    void CloseAfterJob() override;

    // The Cancel button.
    void CancelClicked();
    // Esc: the Cancel button where there is one that is enabled; else nothing.
    void EscapePressed();
    // The close box: true when the window may close (the job has ended); it then has.
    bool CloseBoxClicked();
    void CloseTimerFired();

    // The gauge's position for a percentage: the nearest whole number, halves to even.
    static int GaugePosition(double percent);

    bool WithCancel() const { return withCancel_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    bool JobEnded() const { return jobEnded_; }
    bool Closed() const { return closed_; }
    IArchiveProgressWindowDrawing& Drawing() { return *drawing_; }

  private:
    void Close(bool byTimer);

    std::unique_ptr<IArchiveProgressWindowDrawing> drawing_;
    const bool withCancel_;
    bool cancelEnabled_ = true;
    bool stopRequested_ = false;
    bool jobEnded_ = false;
    bool closed_ = false;
};
