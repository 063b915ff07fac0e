/*
 * Builds the release dialog and connects it to its presenter. The constructor creates the window,
 * then the controls, and calls FormCreate last; afterwards button clicks, Enter and Esc go through
 * Command to the presenter, which decides what they mean. Each way of closing ends in WM_CLOSE,
 * where the presenter is told before the window is destroyed. The object outlives its window, and
 * Handle() is null from then on.
 */
#include "gui/win32/ReleaseDialog.h"

#include <array>

#include "gui/win32/Animation.h"
#include "gui/win32/Colours.h"
#include "gui/win32/ProgressWindows.h"
#include "gui/win32/RichText.h"

namespace {

enum ControlId {
    // Counting from 100 keeps the ids apart from IDOK (1) and IDCANCEL (2), which reach the same
    // switch in Command.
    kRichEditId = 100,
    kUpdateId,
    kLaterId,
    kStartId,
    kAnimationId,
    kLabelId,  // labels send nothing
};

// Without WS_VISIBLE, so that the Start button can be created hidden; the other two add it.
constexpr DWORD kButtonStyle = WS_TABSTOP | BS_PUSHBUTTON;
// Values come from servers and files: "&" is shown as it is.
constexpr DWORD kLabelStyle = WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE;

}  // namespace

// The presenter and the progress windows only receive references to this object here, before any
// control exists. FormCreate therefore has to stay behind the Build calls.
TFormMainScreen::TFormMainScreen()
    : dialogFont_(MakeFont({L"MS Sans Serif", 11})),
      captionFont_(MakeFont({L"MS Sans Serif", 13, true})),
      underlinedFont_(MakeFont({L"MS Sans Serif", 13, true, true})),
      buttonFont_(MakeFont({L"MS Sans Serif", 11, true})),
      descriptionFont_(MakeFont({L"Fixedsys", 12, false, false, true})),
      statusFont_(MakeFont({L"Courier New", 11, false, false, true})),
      ProgressWindows(std::make_unique<TWin32ProgressWindows>(*this)),
      Presenter_(std::make_unique<ReleaseDialogPresenter>(
          static_cast<IReleaseDialogDrawing&>(*this), *ProgressWindows)) {
    BuildWindow();
    BuildDescriptionBoxAndButtons();
    BuildReleaseLabels();
    BuildHeaderPanel();
    CentreOnDesktop(Handle());
    Presenter_->FormCreate();
}

// okGlyph_ serves two buttons but is freed once.
TFormMainScreen::~TFormMainScreen() {
    DestroyIcon(okGlyph_);
    DestroyIcon(cancelGlyph_);
}

void TFormMainScreen::BuildWindow() {
    // WS_CLIPCHILDREN keeps the background fill from painting over the controls, which would
    // flicker.
    Create(WS_EX_CONTROLPARENT, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
           "Release available", nullptr, 0, 0, 513, 381, kDialogColour);
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(dialogFont_.get()), FALSE);
}

// The creation order is also the Tab order: Update, Later, Start. Later ends at 419 + 78 = 497,
// level with the text box (15 + 482), and Start is centred: 181 + 151 + 181 = 513.
void TFormMainScreen::BuildDescriptionBoxAndButtons() {
    const HWND dialog = Handle();
    RichEdit1 = MakeRichTextBox(dialog, kRichEditId, 15, 116, 482, 222, descriptionFont_.get());
    BitBtnUpdate = MakeControl(dialog, L"BUTTON", "Update now", WS_VISIBLE | kButtonStyle,
                               kUpdateId, 15, 348, 106, 25, buttonFont_.get());
    BitBtnLater = MakeControl(dialog, L"BUTTON", "Later...", WS_VISIBLE | kButtonStyle, kLaterId,
                              419, 348, 78, 25, buttonFont_.get());
    BitBtnStart = MakeControl(dialog, L"BUTTON", "Launch Application", kButtonStyle, kStartId, 181,
                              348, 151, 25, buttonFont_.get());
    SetButtonGlyph(BitBtnUpdate, okGlyph_);
    SetButtonGlyph(BitBtnLater, cancelGlyph_);
    SetButtonGlyph(BitBtnStart, okGlyph_);
}

// The release's version and date, the description's caption and the "Size:" pair.
void TFormMainScreen::BuildReleaseLabels() {
    const HWND dialog = Handle();
    Label3 = MakeControl(dialog, L"STATIC", "Description", kLabelStyle, kLabelId, 15, 98, 0, 16,
                         underlinedFont_.get());
    Label4 = MakeControl(dialog, L"STATIC", "Release version:", kLabelStyle, kLabelId, 15, 78, 0,
                         16, captionFont_.get());
    Label_Release_Version = MakeControl(dialog, L"STATIC", "", kLabelStyle | SS_CENTER, kLabelId,
                                        141, 77, 110, 18, dialogFont_.get());
    SetControlColour(Label_Release_Version, kValueColour);
    Label5 = MakeControl(dialog, L"STATIC", "Date:", kLabelStyle, kLabelId, 277, 78, 0, 16,
                         captionFont_.get());
    Label_Release_Date = MakeControl(dialog, L"STATIC", "", kLabelStyle | SS_CENTER, kLabelId, 316,
                                     77, 129, 18, dialogFont_.get());
    SetControlColour(Label_Release_Date, kValueColour);
    // The size pair is created hidden, unlike the labels above.
    Label6 = MakeControl(dialog, L"STATIC", "Size:", SS_NOPREFIX | SS_CENTERIMAGE, kLabelId, 280,
                         96, 0, 16, dialogFont_.get());
    LabelSizeValue = MakeControl(dialog, L"STATIC", "", SS_NOPREFIX | SS_CENTERIMAGE, kLabelId, 316,
                                 96, 0, 16, dialogFont_.get());
    // These were created with width 0 and have their final text already. LabelSizeValue is left
    // out: it is still empty and has nothing to fit.
    for (HWND caption : {Label3, Label4, Label5, Label6}) FitWidthToText(caption);
}

// The header strip: the application, its installed version and the wheel at the top right.
void TFormMainScreen::BuildHeaderPanel() {
    Panel1 = std::make_unique<FramedPanel>(Handle(), 0, 0, 513, 70, kHeaderColour);
    // Places from here on count from the panel's corner. The animation ends at 445 + 66 = 511 of
    // 513 and at 2 + 66 = 68 of 70, clear of the one-pixel frame.
    const HWND panel = Panel1->Handle();
    Label1 = MakeControl(panel, L"STATIC", "Application:", kLabelStyle, kLabelId, 41, 14, 0, 16,
                         captionFont_.get());
    Label_Application_Name = MakeControl(panel, L"STATIC", "", kLabelStyle, kLabelId, 139, 13, 250,
                                         18, dialogFont_.get());
    Label2 = MakeControl(panel, L"STATIC", "Current version:", kLabelStyle, kLabelId, 15, 35, 0, 16,
                         captionFont_.get());
    Label_Current_Version = MakeControl(panel, L"STATIC", "", kLabelStyle | SS_CENTER, kLabelId,
                                        139, 34, 110, 18, dialogFont_.get());
    for (HWND caption : {Label1, Label2}) FitWidthToText(caption);
    AnimateUpdateInProgress = MakeAnimation(panel, kAnimationId, 445, 2, 66, 66, L"WHEEL", false);
    if (AnimateUpdateInProgress != nullptr) {
        SetWindowLongPtrW(AnimateUpdateInProgress, GWL_STYLE,
                          GetWindowLongPtrW(AnimateUpdateInProgress, GWL_STYLE) | WS_BORDER);
        // A border added after creation takes effect only once the frame is recalculated, which
        // SWP_FRAMECHANGED forces.
        SetWindowPos(AnimateUpdateInProgress, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    }
    // Set on the panel, not on the dialog, because a control asks its direct parent for its
    // colours.
    for (HWND value : {Label_Application_Name, Label_Current_Version})
        Panel1->SetControlColour(value, kValueColour);
    // If there is no animation, the entry stands under a null handle, which matches no control.
    Panel1->SetControlColour(AnimateUpdateInProgress, RGB(0, 0, 0));
}

// A value outside the three buttons makes at() throw std::out_of_range.
HWND TFormMainScreen::ButtonOf(ReleaseDialogButton button) const {
    const std::array buttons{BitBtnUpdate, BitBtnLater, BitBtnStart};  // in the enum's order
    return buttons.at(static_cast<std::size_t>(button));
}

// The focus is set after the activation, which by default gives it to the dialog itself.
// UpdateWindow paints at once, without waiting for a message loop.
void TFormMainScreen::Show() {
    ShowWindow(Handle(), SW_SHOW);
    SetForegroundWindow(Handle());
    SetFocus(BitBtnUpdate);
    UpdateWindow(Handle());
}

// Sent, not posted, so the window is gone on return. A further call finds a null handle and does
// nothing.
void TFormMainScreen::Close() {
    if (Handle() != nullptr) SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TFormMainScreen::Command(int id) {
    switch (id) {
        case kUpdateId:
            Presenter_->Click(ReleaseDialogButton::Update);
            break;
        case kLaterId:
            Presenter_->Click(ReleaseDialogButton::Later);
            break;
        case kStartId:
            Presenter_->Click(ReleaseDialogButton::Start);
            break;
        case IDOK:
            Presenter_->EnterPressed();
            break;
        case IDCANCEL:
            Presenter_->EscapePressed();
            break;
        default:
            break;
    }
}

LRESULT TFormMainScreen::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // BN_CLICKED is 0, the code that Enter and Esc also carry when the keyboard navigation
            // sends them, so they pass this test while other notifications stop here.
            if (HIWORD(wParam) == BN_CLICKED) Command(LOWORD(wParam));
            return 0;
        // The controls pass this message up to their parent before they act on it, and TRUE stops
        // them from setting a cursor of their own. The busy cursor is tested first, so it covers
        // the buttons too.
        case WM_SETCURSOR: {
            const auto over = reinterpret_cast<HWND>(wParam);
            if (busy_) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32650)));  // IDC_APPSTARTING
                return TRUE;
            }
            if (over == BitBtnUpdate || over == BitBtnLater || over == BitBtnStart) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
                return TRUE;
            }
            break;
        }
        // FormClose comes first, while the controls still exist for the presenter. DestroyWindow
        // then clears the handle through WM_NCDESTROY.
        case WM_CLOSE:
            // Not while an upgrade runs: the dialog is disabled then, and so is its close box.
            Presenter_->FormClose();
            DestroyWindow(Handle());
            return 0;
        default:
            break;
    }
    return NativeWindow::HandleMessage(message, wParam, lParam);
}
