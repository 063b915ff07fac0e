/*
 * Draws the progress of an archive job and keeps the owner window from taking input meanwhile. The
 * presenter arranges the window, shows it, feeds it items and percentages, and closes it; clicks,
 * Esc, the close box and timer ticks travel back to the presenter through HandleMessage. The
 * owner's input is given back either on closing or on destruction, whichever comes first. Once
 * closed, the window stays closed, so each job needs a new one.
 */
#include "gui/win32/ArchiveProgressWindow.h"

#include <commctrl.h>

#include "gui/win32/Colours.h"
#include "gui/win32/MessageLoop.h"

namespace {

constexpr int kClientWidth = 359;
constexpr int kClientHeight = 87;
constexpr int kExtractOuterHeight = 81;
constexpr UINT_PTR kCloseTimer = 1;
// Differs from IDCANCEL, which is 2, so that HandleMessage can tell a click on Cancel from Esc.
constexpr int kCancelId = 1;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The outer size of the window for a client area of `width` x `height` at 96 dpi.
SIZE OuterSizeFor(int width, int height) {
    // Only the client area is scaled; AdjustWindowRectEx then adds the caption and borders.
    RECT frame{0, 0, Scale(width), Scale(height)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The client height that gives the window an outer height of `outer` with its caption.
int ClientHeightFor(int outer) {
    // Measures the frame around a 100-pixel-high sample. If caption and borders took 26 pixels, an
    // outer height of 81 would leave 81 - 26 = 55 for the client area.
    RECT frame{0, 0, 100, 100};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    return outer - ((frame.bottom - frame.top) - 100);
}

}  // namespace

// Creates the window first because the controls need its handle as parent. The font and the glyph
// are members, ready before this body runs.
TFormZipProgress::TFormZipProgress(HWND owner, ArchiveProgressWindowPresenter& presenter)
    : owner_(owner), presenter_(presenter), font_(MakeFont({L"Tahoma", 11})) {
    Create(kExStyle, kStyle, "", owner, 0, 0, kClientWidth, kClientHeight, kDialogColour);
    const HWND window = Handle();
    LabelFilename = MakeControl(window, L"STATIC", "", WS_VISIBLE | SS_NOPREFIX, 0, 16, 8, 297, 13,
                                font_.get());
    Gauge1 = MakeControl(window, PROGRESS_CLASSW, "", WS_VISIBLE | PBS_SMOOTH, 0, 16, 28, 328, 12,
                         nullptr);
    // The gauge runs from 0 to 100, so ShowGauge can pass a percentage on unchanged.
    SendMessageW(Gauge1, PBM_SETRANGE32, 0, 100);
    BitBtnCancel = MakeControl(window, L"BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, kCancelId, 142,
                               52, 75, 24, font_.get());
    SetButtonGlyph(BitBtnCancel, cancelGlyph_);
}

TFormZipProgress::~TFormZipProgress() {
    // Covers a window destroyed without Close, which would otherwise leave its owner disabled for
    // good.
    ReleaseOwner();
    DestroyIcon(cancelGlyph_);
}

void TFormZipProgress::Arrange(const std::string& caption, bool withCancel) {
    SetControlText(Handle(), caption);
    ShowWindow(BitBtnCancel, withCancel ? SW_SHOW : SW_HIDE);
    if (!withCancel) {
        // The outer height of 81 pixels: the client area ends above the button row.
        const SIZE outer = OuterSizeFor(kClientWidth, ClientHeightFor(kExtractOuterHeight));
        SetWindowPos(Handle(), nullptr, 0, 0, outer.cx, outer.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Comes after the resizing, since the position is worked out from the final outer size.
    CentreOnDesktop(Handle());
}

void TFormZipProgress::ShowModal() {
    // Modal from here on: the job runs while the window is on screen, and only this window
    // takes input meanwhile.
    if (owner_ != nullptr && IsWindowEnabled(owner_)) {
        EnableWindow(owner_, FALSE);
        // Noted only when this window did the disabling, so an owner that was already disabled is
        // not enabled later by mistake.
        ownerDisabled_ = true;
    }
    ShowWindow(Handle(), SW_SHOW);
    // Paints at once, before the job takes up the thread.
    UpdateWindow(Handle());
}

void TFormZipProgress::ShowItem(const std::string& item) { SetControlText(LabelFilename, item); }

void TFormZipProgress::ShowGauge(int percent) {
    SendMessageW(Gauge1, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TFormZipProgress::EnableCancel(bool enabled) { EnableWindow(BitBtnCancel, enabled); }

void TFormZipProgress::ProcessPendingEvents() { ProcessPendingMessages(); }

// The timer repeats until StopCloseTimer; starting it again under the same id replaces the running
// one.
void TFormZipProgress::StartCloseTimer(std::chrono::milliseconds delay) {
    SetTimer(Handle(), kCloseTimer, static_cast<UINT>(delay.count()), nullptr);
}

void TFormZipProgress::StopCloseTimer() { KillTimer(Handle(), kCloseTimer); }

void TFormZipProgress::RunModalLoop() {
    ::RunModalLoop(nullptr, [this] { return closed_; });
}

// Does the same whether or not the timer caused it. It only hides the window; the handle lives on,
// so the message posted below still has a target.
void TFormZipProgress::Close(bool) {
    closed_ = true;
    // Enabled again before the window goes, so the activation returns to the owner.
    ReleaseOwner();
    ShowWindow(Handle(), SW_HIDE);
    PostMessageW(Handle(), WM_NULL, 0, 0);  // wakes the modal loop to see it
}

// Clearing the flag makes a second call harmless, as happens when the destructor follows Close.
void TFormZipProgress::ReleaseOwner() {
    if (ownerDisabled_) EnableWindow(owner_, TRUE);
    ownerDisabled_ = false;
}

LRESULT TFormZipProgress::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kCloseTimer) presenter_.CloseTimerFired();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancelId) presenter_.CancelClicked();
            // Dialog keyboard handling reports Esc as a command with this id, though no button
            // here carries it.
            if (LOWORD(wParam) == IDCANCEL) presenter_.EscapePressed();
            return 0;
        case WM_CLOSE:
            // Returning 0 without the default handling keeps the window from being destroyed; the
            // presenter decides whether it closes.
            presenter_.CloseBoxClicked();
            return 0;
        default:
            return NativeWindow::HandleMessage(message, wParam, lParam);
    }
}

// The caller receives the presenter and, through DrawnBy, the presenter gets a TFormZipProgress
// over this owner to draw it.
std::unique_ptr<ArchiveProgressWindowPresenter> MakeArchiveProgressWindow(HWND owner,
                                                                          ArchiveJobKind kind) {
    return std::make_unique<ArchiveProgressWindowPresenter>(
        ArchiveProgressWindowPresenter::DrawnBy<TFormZipProgress>(owner), kind);
}
