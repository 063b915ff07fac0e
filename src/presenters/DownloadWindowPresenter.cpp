#include "presenters/DownloadWindowPresenter.h"

DownloadWindowPresenter::DownloadWindowPresenter(const MakeDrawing& makeDrawing,
                                                 std::function<void()> cancel, Clock clock)
    : cancel_(std::move(cancel)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    drawing_ = makeDrawing(*this);
}

void DownloadWindowPresenter::ItemStarted(const std::string& name) {
    // Each item's estimate counts from its own start.
    progress_.emplace(clock_());
    drawing_->ShowGauge(100, 0);
    drawing_->ShowPercent("");
    drawing_->ShowSize("");
    drawing_->ShowFileName(name);
}

void DownloadWindowPresenter::ItemProgress(std::int64_t totalSize, std::int64_t readed) {
    if (!progress_) progress_.emplace(clock_());
    progress_->Update(clock_(), totalSize, readed);
    const DownloadProgress::GaugeSpan gauge = DownloadProgress::GaugeOf(totalSize, readed);
    drawing_->ShowGauge(gauge.range, gauge.position);
    drawing_->ShowSize(progress_->SizeText(totalSize, readed));
    drawing_->ShowPercent(DownloadProgress::PercentText(totalSize, readed));
}

std::optional<DownloadCredentials> DownloadWindowPresenter::AskCredentials(
    const DownloadAuthRequest& request) {
    return drawing_->AskCredentials(request);
}

void DownloadWindowPresenter::DownloadEnded(const StepOutcome& outcome) {
    if (outcome_) return;
    outcome_ = outcome;
    drawing_->Close(outcome.Succeeded());
}

void DownloadWindowPresenter::WatchUntilEnded() {
    // A download that ended before the window could show leaves nothing to watch.
    if (!outcome_) drawing_->RunModalLoop();
}

void DownloadWindowPresenter::CancelClicked() {
    if (outcome_) return;
    if (cancel_) cancel_();
    // The step reports its cancelled end at once; a step that does not still loses its window,
    // since the user asked to stop and the worker ends alone.
    if (!outcome_) DownloadEnded(StepOutcome::Cancelled());
}

const std::string& DownloadWindowPresenter::EstimateText() const {
    static const std::string none;
    return progress_ ? progress_->EstimateText() : none;
}
