// Unit main, native, continued: what the presenter draws on the release dialog.
#include "gui/win32/Animation.h"
#include "gui/win32/ReleaseDialog.h"
#include "gui/win32/RichText.h"

void TFormMainScreen::DrawOffer(const TReleaseOffer& offer) {
    SetControlText(Label_Application_Name, offer.AppName);
    SetControlText(Label_Current_Version, offer.InstalledVersion);
    SetControlText(Label_Release_Version, offer.ReleaseVersion);
    SetControlText(Label_Release_Date, offer.ReleaseDate);
}

void TFormMainScreen::DrawDescription(const std::string& body) { LoadRichText(RichEdit1, body); }

// Each call replaces the box's whole content, so the text must hold every line that is to stay
// visible.
void TFormMainScreen::DrawStatus(const std::string& text) {
    ShowPlainStatus(RichEdit1, text, statusFont_.get());
}

void TFormMainScreen::DrawButton(ReleaseDialogButton button, bool shown, bool enabled,
                                 bool isDefault) {
    const HWND control = ButtonOf(button);
    ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
    EnableWindow(control, enabled);
    // BM_SETSTYLE replaces the button's style, so a button that is no longer the default has to be
    // set back to BS_PUSHBUTTON; TRUE redraws it at once.
    SendMessageW(control, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TFormMainScreen::DrawAnimation(bool running) {
    if (running) {
        ShowWindow(AnimateUpdateInProgress, SW_SHOWNA);
        PlayAnimation(AnimateUpdateInProgress);
        UpdateWindow(AnimateUpdateInProgress);
    } else {
        StopAnimation(AnimateUpdateInProgress);
        ShowWindow(AnimateUpdateInProgress, SW_HIDE);
    }
}

void TFormMainScreen::DrawSize(const std::string& size) {
    const int show = size.empty() ? SW_HIDE : SW_SHOWNA;
    // An empty size hides the caption and the value together; the value control keeps its old
    // text, which is set anew before it is shown again.
    if (!size.empty()) {
        SetControlText(LabelSizeValue, size);
        FitWidthToText(LabelSizeValue);
    }
    ShowWindow(Label6, show);
    ShowWindow(LabelSizeValue, show);
    UpdateWindow(Handle());
}

void TFormMainScreen::DrawBusy(bool busy) {
    // busy_ keeps the state beyond this call, because a pointer set by SetCursor lasts only until
    // something sets another one.
    busy_ = busy;
    SetCursor(LoadCursorW(nullptr,
                          MAKEINTRESOURCEW(busy ? 32650 : 32512)));  // IDC_APPSTARTING, IDC_ARROW
    // The buttons that had the focus are disabled or hidden now: the default one takes it,
    // so that Enter answers.
    if (!busy && IsWindowVisible(BitBtnStart)) SetFocus(BitBtnStart);
}

// A disabled top-level window takes no mouse or keyboard input, and neither do its child controls.
void TFormMainScreen::DrawEnabled(bool enabled) { EnableWindow(Handle(), enabled); }

void TFormMainScreen::CloseWindow() { Close(); }
