// Unit DownloadWindowPresenter: what the download window shows and what its Cancel means,
// for both toolkits. The download step feeds it the transfer's events; it tells the window's
// drawing the file name, the gauge, the size with the time left and the percentage, asks the
// drawing for credentials, and closes the window when the step reports the end. The Cancel
// button, Esc and the window system's close all pass the user's Cancel on to the step.
//
// Main thread only. The presenter owns its drawing; the drawing holds the presenter to pass
// clicks on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "download/DownloadProgress.h"
#include "upgrade/ProgressWindows.h"

// What a toolkit's download window draws.
class IDownloadWindowDrawing {
  public:
    virtual ~IDownloadWindowDrawing() = default;
    virtual void ShowFileName(const std::string& name) = 0;
    virtual void ShowGauge(int range, int position) = 0;
    virtual void ShowSize(const std::string& text) = 0;
    virtual void ShowPercent(const std::string& text) = 0;
    // The credentials dialog over the window; none after its Cancel.
    virtual std::optional<DownloadCredentials> AskCredentials(
        const DownloadAuthRequest& request) = 0;
    // Shows the window and runs its modal loop until Close.
    virtual void RunModalLoop() = 0;
    // Ends the modal loop and hides the window; `succeeded` tells the toolkit's result.
    virtual void Close(bool succeeded) = 0;
};

class DownloadWindowPresenter : public IDownloadWindow {
  public:
    using Clock = std::function<DownloadProgress::TimePoint()>;
    using MakeDrawing =
        std::function<std::unique_ptr<IDownloadWindowDrawing>(DownloadWindowPresenter& presenter)>;

    // The drawing of a toolkit's window class `Form`, made as Form(owner, presenter).
    template <typename Form, typename Owner>
    static MakeDrawing DrawnBy(Owner owner) {
        return [owner](DownloadWindowPresenter& presenter) {
            return std::make_unique<Form>(owner, presenter);
        };
    }

    // `cancel` is the step's own Cancel; `clock` gives the time of each progress event (the
    // wall clock by default).
    DownloadWindowPresenter(const MakeDrawing& makeDrawing, std::function<void()> cancel,
                            Clock clock = {});

    // IDownloadWindow.
    void ItemStarted(const std::string& name) override;
    void ItemProgress(std::int64_t totalSize, std::int64_t readed) override;
    std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest& request) override;
    void DownloadEnded(const StepOutcome& outcome) override;
    void WatchUntilEnded() override;

    // The Cancel button, Esc, or the window system closing the window: while the download
    // runs, the step cancels it and the window closes at once; afterwards nothing.
    void CancelClicked();

    // How the download ended, as the step reported it; none while it runs.
    const std::optional<StepOutcome>& Outcome() const { return outcome_; }
    // The last estimate, "Estimated left time: ..."; empty before the first.
    const std::string& EstimateText() const;
    IDownloadWindowDrawing& Drawing() { return *drawing_; }

  private:
    std::unique_ptr<IDownloadWindowDrawing> drawing_;
    std::function<void()> cancel_;
    Clock clock_;
    std::optional<DownloadProgress> progress_;
    std::optional<StepOutcome> outcome_;
};
