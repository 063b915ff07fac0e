#include "gui/win32/ArchiveProgressWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "gui/win32/Colours.h"
#include "gui/win32/MessageLoop.h"

namespace {

constexpr int kClientWidth = 359;
constexpr int kClientHeight = 87;
constexpr int kExtractOuterHeight = 81;
constexpr UINT kCloseDelayMs = 500;
constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kActivate = WM_APP + 1;
constexpr int kCancelId = 1;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The client height that gives the window an outer height of `outer` with its caption.
int ClientHeightFor(int outer) {
    RECT frame{0, 0, 100, 100};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    return outer - ((frame.bottom - frame.top) - 100);
}

}  // namespace

TFormZipProgress::TFormZipProgress(HWND owner, bool addMode, bool showCancel)
    : AddMode(addMode), owner_(owner), font_(MakeFont({L"Tahoma", 11})) {
    Create(kExStyle, kStyle, "", owner, 0, 0, kClientWidth,
           AddMode ? kClientHeight : ClientHeightFor(kExtractOuterHeight), kDialogColour);
    const HWND window = Handle();
    LabelFilename = MakeControl(window, L"STATIC", "", WS_VISIBLE | SS_NOPREFIX, 0, 16, 8, 297,
                                13, font_.get());
    Gauge1 = MakeControl(window, PROGRESS_CLASSW, "", WS_VISIBLE | PBS_SMOOTH, 0, 16, 28, 328, 12,
                         nullptr);
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, 100);
    BitBtnCancel = MakeControl(window, L"BUTTON", "Cancel",
                               (showCancel ? WS_VISIBLE : 0) | WS_TABSTOP, kCancelId, 142, 52, 75,
                               24, font_.get());
    SetButtonGlyph(BitBtnCancel, cancelGlyph_);
    CentreOnDesktop(window);
}

TFormZipProgress::~TFormZipProgress() { DestroyIcon(cancelGlyph_); }

void TFormZipProgress::PrepareJob(const std::string& caption, ArchiveJob job) {
    SetControlText(Handle(), caption);
    job_ = std::move(job);
}

void TFormZipProgress::Execute() {
    ShowModal(Handle(), owner_, kActivate, [this] { return closed_; });
}

void TFormZipProgress::FormActivate() {
    if (phase_ != Phase::Waiting) return;
    phase_ = Phase::Running;
    if (job_) Outcome = RunArchiveJob(job_, *this);
    phase_ = Phase::Ended;
    SetTimer(Handle(), kCloseTimer, kCloseDelayMs, nullptr);
}

void TFormZipProgress::ShowItem(const std::string& item) {
    SetControlText(LabelFilename, item);
    ProcessPendingMessages();
}

void TFormZipProgress::ArchiveProgress(double percent) {
    // nearbyint rounds in the current mode, round-to-nearest-even unless changed.
    const double clamped = std::clamp(percent, 0.0, 100.0);
    SendMessageW(Gauge1, PBM_SETPOS, static_cast<WPARAM>(std::nearbyint(clamped)), 0);
    ProcessPendingMessages();
}

void TFormZipProgress::ArchiveFailure(const std::string&) {
    // The step says why in its outcome; the window only stops it.
    stopRequested_ = true;
}

void TFormZipProgress::BitBtnCancelClick() {
    stopRequested_ = true;
    EnableWindow(BitBtnCancel, FALSE);
    // After the job, in the last moments before the timer: the window goes at once; the
    // job's outcome stands, since its work is done.
    if (phase_ == Phase::Ended) Finish();
}

void TFormZipProgress::TimerCloseTimer() { Finish(); }

void TFormZipProgress::Finish() {
    KillTimer(Handle(), kCloseTimer);
    closed_ = true;
    PostMessageW(Handle(), WM_NULL, 0, 0);  // wakes the modal loop to see it
}

LRESULT TFormZipProgress::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kActivate:
            FormActivate();
            return 0;
        case WM_TIMER:
            if (wParam == kCloseTimer) TimerCloseTimer();
            return 0;
        case WM_COMMAND:
            // The button, or Esc when the button is there and enabled.
            if (LOWORD(wParam) == kCancelId ||
                (LOWORD(wParam) == IDCANCEL && IsWindowVisible(BitBtnCancel) &&
                 IsWindowEnabled(BitBtnCancel)))
                BitBtnCancelClick();
            return 0;
        case WM_CLOSE:
            // Until the job has ended the window stays up: the step cannot be left half done.
            // Afterwards the close box closes it at once, leaving the outcome as it is.
            if (phase_ == Phase::Ended) Finish();
            return 0;
        default:
            return NativeWindow::HandleMessage(message, wParam, lParam);
    }
}

StepOutcome ShowArchiveJobWindow(HWND owner, ArchiveJobKind kind, const ArchiveJob& job) {
    const bool backup = kind == ArchiveJobKind::Backup;
    TFormZipProgress window(owner, backup, backup);
    window.PrepareJob(backup ? " Save in progress..." : " Install in progress...", job);
    window.Execute();
    return window.Outcome.value_or(StepOutcome::Failed("the archive job did not run"));
}
