#include "gui/win32/DownloadWindow.h"

#include <commctrl.h>

#include "gui/win32/Colours.h"
#include "gui/win32/CredentialsDialog.h"
#include "gui/win32/MessageLoop.h"

namespace {

// Alpha 238 of 255: the window lets a little of what is under it through.
constexpr BYTE kOpacity = 238;
constexpr UINT kActivate = WM_APP + 1;
constexpr int kCancelId = 1;
constexpr DWORD kLabelStyle = WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE;  // names from servers

}  // namespace

TFormDownload::TFormDownload(HWND owner, Clock clock)
    : owner_(owner),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      font_(MakeFont({L"MS Sans Serif", 11})) {
    Create(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_CONTROLPARENT,
           WS_POPUP | WS_CAPTION, " Download in progress...", owner, 0, 0, 360, 98,
           kDialogColour);
    SetLayeredWindowAttributes(Handle(), 0, kOpacity, LWA_ALPHA);
    const HWND window = Handle();
    LabelFilename =
        MakeControl(window, L"STATIC", "", kLabelStyle, 0, 16, 8, 297, 13, font_.get());
    Gauge1 = MakeControl(window, PROGRESS_CLASSW, "", WS_VISIBLE | PBS_SMOOTH, 0, 16, 28, 328, 12,
                         nullptr);
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, 100);
    LabelPercentDone = MakeControl(window, L"STATIC", "", kLabelStyle | SS_RIGHT, 0, 302, 42, 42,
                                   13, font_.get());
    LabelSize = MakeControl(window, L"STATIC", "", kLabelStyle, 0, 16, 47, 287, 13, font_.get());
    BitBtnCancel = MakeControl(window, L"BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, kCancelId,
                               142, 67, 75, 24, font_.get());
    SetButtonGlyph(BitBtnCancel, cancelGlyph_);
    CentreOnDesktop(window);
}

// The component cancels a running download and lets its worker end alone.
TFormDownload::~TFormDownload() { DestroyIcon(cancelGlyph_); }

void TFormDownload::PrepareDownload(ReleaseFileDownload& download) {
    download_ = &download;
    started_ = false;
    if (!download.Items().empty()) ItemStarted(download.Items().front().name);
}

std::optional<StepOutcome> TFormDownload::Outcome() const {
    return download_ ? download_->Outcome() : std::nullopt;
}

void TFormDownload::Execute() {
    ShowModal(Handle(), owner_, kActivate, [this] { return finished_; });
}

void TFormDownload::ItemStarted(const std::string& name) {
    progress_.emplace(clock_());
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, 100);
    SendMessageW(Gauge1, PBM_SETPOS, 0, 0);
    SetControlText(LabelPercentDone, "");
    SetControlText(LabelSize, "");
    SetControlText(LabelFilename, name);
}

std::optional<DownloadCredentials> TFormDownload::AskCredentials(
    const DownloadAuthRequest& request) {
    return AskForCredentials(Handle(), request);
}

const std::string& TFormDownload::EstimateText() const {
    static const std::string none;
    return progress_ ? progress_->EstimateText() : none;
}

void TFormDownload::FormActivate() {
    if (started_ || !download_) return;
    started_ = true;
    download_->Start(*this);
}

void TFormDownload::BitBtnCancelClick() {
    // The download ends at once, and with it the window, without waiting for the worker.
    if (download_ && started_) download_->Cancel();
    if (!Outcome()) Finish();
}

void TFormDownload::DownloadEnded(const StepOutcome&) { Finish(); }

void TFormDownload::Finish() {
    finished_ = true;
    PostMessageW(Handle(), WM_NULL, 0, 0);  // wakes the modal loop to see it
}

void TFormDownload::ItemProgress(std::int64_t totalSize, std::int64_t readed) {
    progress_->Update(clock_(), totalSize, readed);
    const auto gauge = DownloadProgress::GaugeOf(totalSize, readed);
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, gauge.range);
    SendMessageW(Gauge1, PBM_SETPOS, static_cast<WPARAM>(gauge.position), 0);
    SetControlText(LabelSize, progress_->SizeText(totalSize, readed));
    SetControlText(LabelPercentDone, DownloadProgress::PercentText(totalSize, readed));
}

LRESULT TFormDownload::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kActivate:
            FormActivate();
            return 0;
        case WM_COMMAND:
            // The button, or Esc through the keyboard navigation.
            if (LOWORD(wParam) == kCancelId || LOWORD(wParam) == IDCANCEL) {
                if (!Outcome()) BitBtnCancelClick();
            }
            return 0;
        case WM_CLOSE:
            // Only the window system can close it this way; it counts as Cancel.
            if (!Outcome()) BitBtnCancelClick();
            return 0;
        default:
            return NativeWindow::HandleMessage(message, wParam, lParam);
    }
}

StepOutcome ShowDownloadWindow(HWND owner, ReleaseFileDownload& download,
                               TFormDownload::Clock clock) {
    // Freed after its modal loop: the component lets a worker that is still ending finish alone.
    TFormDownload window(owner, std::move(clock));
    window.PrepareDownload(download);
    window.Execute();
    // A window closed before it could start counts as cancelled.
    return window.Outcome().value_or(StepOutcome::Cancelled());
}
