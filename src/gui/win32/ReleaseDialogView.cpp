// Unit main, native, continued: what the upgrade procedure changes on the release dialog.
#include "gui/win32/Animation.h"
#include "gui/win32/ReleaseDialog.h"
#include "gui/win32/RichText.h"

void TFormMainScreen::BeginUpgrade() {
    busy_ = true;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32650)));  // IDC_APPSTARTING
    EnableWindow(BitBtnUpdate, FALSE);
    EnableWindow(BitBtnLater, FALSE);
    ShowWindow(AnimateUpdateInProgress, SW_SHOWNA);
    PlayAnimation(AnimateUpdateInProgress);
    UpdateWindow(AnimateUpdateInProgress);
    ShowPlainStatus(RichEdit1, "", statusFont_.get());
}

void TFormMainScreen::ShowStatus(const std::string& text) {
    ShowPlainStatus(RichEdit1, text, statusFont_.get());
}

void TFormMainScreen::SetDialogEnabled(bool enabled) { EnableWindow(Handle(), enabled); }

void TFormMainScreen::ShowDownloadSize(const std::string& size) {
    // The "Size:" pair under the header waits for this: a user on a slow line wants to know.
    SetControlText(LabelSizeValue, size);
    FitWidthToText(LabelSizeValue);
    ShowWindow(Label6, SW_SHOWNA);
    ShowWindow(LabelSizeValue, SW_SHOWNA);
    UpdateWindow(Handle());
}

void TFormMainScreen::EndUpgrade(TUpgradeEnd end) {
    StopAnimation(AnimateUpdateInProgress);
    ShowWindow(AnimateUpdateInProgress, SW_HIDE);
    switch (end) {
        case TUpgradeEnd::Aborted:
            EnableWindow(BitBtnUpdate, TRUE);
            EnableWindow(BitBtnLater, TRUE);
            break;
        case TUpgradeEnd::Finished:
            ShowWindow(BitBtnUpdate, SW_HIDE);
            ShowWindow(BitBtnLater, SW_HIDE);
            ShowWindow(BitBtnStart, SW_SHOWNA);
            // The shown button answers Enter, as the default one.
            SendMessageW(BitBtnUpdate, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            SendMessageW(BitBtnStart, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            break;
    }
}

void TFormMainScreen::CloseUpgrade() {
    EnableWindow(Handle(), TRUE);
    busy_ = false;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
    if (IsWindowVisible(BitBtnStart)) SetFocus(BitBtnStart);
}
