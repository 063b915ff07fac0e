/*
 * Draws the progress of a download and reports the user's wish to cancel; the decisions lie with
 * the presenter. The presenter's texts and gauge values go straight into the controls, while the
 * button, Esc and WM_CLOSE all end in CancelClicked. The window does not close itself on these:
 * its modal loop runs until Close sets closed_. The presenter is held by reference, so it must
 * outlive the window.
 */
#include "gui/win32/DownloadWindow.h"

#include <commctrl.h>

#include "gui/win32/Colours.h"
#include "gui/win32/CredentialsDialog.h"
#include "gui/win32/MessageLoop.h"

namespace {

// Alpha 238 of 255: the window lets a little of what is under it through.
constexpr BYTE kOpacity = 238;
// The same value as IDOK, which the keyboard navigation sends for Enter, so Enter cancels as well.
constexpr int kCancelId = 1;
constexpr DWORD kLabelStyle = WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE;  // names from servers

}  // namespace

TFormDownload::TFormDownload(HWND owner, DownloadWindowPresenter& presenter)
    : owner_(owner), presenter_(presenter), font_(MakeFont({L"MS Sans Serif", 11})) {
    Create(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_CONTROLPARENT,
           WS_POPUP | WS_CAPTION, " Download in progress...", owner, 0, 0, 360, 98, kDialogColour);
    // A layered window stays invisible until its attributes are set, so this has to come before
    // the first showing. The colour key 0 is ignored, as only LWA_ALPHA is given.
    SetLayeredWindowAttributes(Handle(), 0, kOpacity, LWA_ALPHA);
    const HWND window = Handle();
    LabelFilename = MakeControl(window, L"STATIC", "", kLabelStyle, 0, 16, 8, 297, 13, font_.get());
    Gauge1 = MakeControl(window, PROGRESS_CLASSW, "", WS_VISIBLE | PBS_SMOOTH, 0, 16, 28, 328, 12,
                         nullptr);
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, 100);
    LabelPercentDone =
        MakeControl(window, L"STATIC", "", kLabelStyle | SS_RIGHT, 0, 302, 42, 42, 13, font_.get());
    LabelSize = MakeControl(window, L"STATIC", "", kLabelStyle, 0, 16, 47, 287, 13, font_.get());
    BitBtnCancel = MakeControl(window, L"BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, kCancelId, 142,
                               67, 75, 24, font_.get());
    SetButtonGlyph(BitBtnCancel, cancelGlyph_);
    CentreOnDesktop(window);
}

TFormDownload::~TFormDownload() { DestroyIcon(cancelGlyph_); }

void TFormDownload::ShowFileName(const std::string& name) { SetControlText(LabelFilename, name); }

// The range goes first because the control clips a position to its current range: with 0 to 100
// still set, a position of 150 out of 200 would end up at 100.
void TFormDownload::ShowGauge(int range, int position) {
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, range);
    SendMessageW(Gauge1, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TFormDownload::ShowSize(const std::string& text) { SetControlText(LabelSize, text); }

void TFormDownload::ShowPercent(const std::string& text) { SetControlText(LabelPercentDone, text); }

// Runs a second modal loop inside this window's own. With this window as the owner, it is disabled
// until the user has answered.
std::optional<DownloadCredentials> TFormDownload::AskCredentials(
    const DownloadAuthRequest& request) {
    return AskForCredentials(Handle(), request);
}

void TFormDownload::RunModalLoop() {
    ShowModal(Handle(), owner_, 0, [this] { return closed_; });
}

// The flag alone is the same for either argument. Set before the loop starts, it ends the loop at
// its first test.
void TFormDownload::Close(bool) {
    closed_ = true;
    PostMessageW(Handle(), WM_NULL, 0, 0);  // wakes the modal loop to see it
}

LRESULT TFormDownload::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // The button, or Esc through the keyboard navigation.
            if (LOWORD(wParam) == kCancelId || LOWORD(wParam) == IDCANCEL)
                presenter_.CancelClicked();
            return 0;
        case WM_CLOSE:
            // Only the window system can close it this way; it counts as Cancel.
            presenter_.CancelClicked();
            return 0;
        default:
            return NativeWindow::HandleMessage(message, wParam, lParam);
    }
}

// The caller owns the presenter, not the window; TFormDownload is named here only as the class
// that draws for it.
std::unique_ptr<DownloadWindowPresenter> MakeDownloadWindow(HWND owner,
                                                            std::function<void()> cancel,
                                                            DownloadWindowPresenter::Clock clock) {
    return std::make_unique<DownloadWindowPresenter>(
        DownloadWindowPresenter::DrawnBy<TFormDownload>(owner), std::move(cancel),
        std::move(clock));
}
