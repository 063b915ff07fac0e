#include "presenters/ArchiveProgressWindowPresenter.h"

#include <algorithm>
#include <cmath>

ArchiveProgressWindowPresenter::ArchiveProgressWindowPresenter(const MakeDrawing& makeDrawing,
                                                               ArchiveJobKind kind)
    : withCancel_(kind == ArchiveJobKind::Backup) {
    drawing_ = makeDrawing(*this);
    drawing_->Arrange(withCancel_ ? " Save in progress..." : " Install in progress...",
                      withCancel_);
    drawing_->ShowModal();
}

int ArchiveProgressWindowPresenter::GaugePosition(double percent) {
    // nearbyint rounds in the current mode, round-to-nearest-even unless changed.
    return static_cast<int>(std::nearbyint(std::clamp(percent, 0.0, 100.0)));
}

void ArchiveProgressWindowPresenter::ShowItem(const std::string& item) {
    drawing_->ShowItem(item);
    drawing_->ProcessPendingEvents();
}

void ArchiveProgressWindowPresenter::ArchiveProgress(double percent) {
    drawing_->ShowGauge(GaugePosition(percent));
    drawing_->ProcessPendingEvents();
}

void ArchiveProgressWindowPresenter::ArchiveFailure(const std::string&) {
    // The step says why in its outcome; the window only stops it.
    stopRequested_ = true;
}

void ArchiveProgressWindowPresenter::CloseAfterJob() {
    jobEnded_ = true;
    if (closed_) return;
    drawing_->StartCloseTimer(kCloseDelay);
    drawing_->RunModalLoop();
}

void ArchiveProgressWindowPresenter::CancelClicked() {
    if (!withCancel_ || !cancelEnabled_ || closed_) return;
    stopRequested_ = true;
    cancelEnabled_ = false;
    drawing_->EnableCancel(false);
    // After the job, in the last moments before the timer: the window goes at once; the
    // job's outcome stands, since its work is done.
    if (jobEnded_) Close(false);
}

void ArchiveProgressWindowPresenter::EscapePressed() {
    if (withCancel_ && cancelEnabled_) CancelClicked();
}

bool ArchiveProgressWindowPresenter::CloseBoxClicked() {
    if (!jobEnded_) return false;
    Close(false);
    return true;
}

void ArchiveProgressWindowPresenter::CloseTimerFired() { Close(true); }

void ArchiveProgressWindowPresenter::Close(bool byTimer) {
    if (closed_) return;
    closed_ = true;
    drawing_->StopCloseTimer();
    drawing_->Close(byTimer);
}
