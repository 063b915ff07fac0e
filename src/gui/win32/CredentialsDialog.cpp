/*
 * Asks for a user name and password in a modal window driven by a presenter. The constructor
 * builds the controls hidden; RunModalLoop shows the window and waits until End sets ended_. The
 * window is then hidden, not destroyed, so the typed texts can still be read. AskForCredentials
 * keeps the dialog on its stack, so the window goes when it returns.
 */
#include "gui/win32/CredentialsDialog.h"

#include "gui/win32/Colours.h"
#include "gui/win32/MessageLoop.h"

namespace {

constexpr int kUserNameId = 10;
constexpr int kPasswordId = 11;
constexpr UINT kFocusUserName = WM_APP + 1;
constexpr DWORD kLabelStyle = WS_VISIBLE | SS_NOPREFIX;  // host and realm come from the network

}  // namespace

TFormCredentials::TFormCredentials(HWND owner)
    : owner_(owner), font_(MakeFont({L"MS Sans Serif", 11})) {
    Create(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
           WS_POPUP | WS_CAPTION | WS_SYSMENU, "", owner, 0, 0, 340, 150,
           GetSysColor(COLOR_BTNFACE));
    const HWND window = Handle();
    LabelPrompt = MakeControl(window, L"STATIC", "", kLabelStyle, 0, 12, 10, 316, 28, font_.get());
    LabelRealm = MakeControl(window, L"STATIC", "", kLabelStyle, 0, 12, 40, 316, 16, font_.get());
    MakeControl(window, L"STATIC", "User name:", WS_VISIBLE, 0, 12, 66, 80, 16, font_.get());
    EditUserName =
        MakeControl(window, L"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                    kUserNameId, 96, 63, 232, 21, font_.get());
    MakeControl(window, L"STATIC", "Password:", WS_VISIBLE, 0, 12, 94, 80, 16, font_.get());
    EditPassword = MakeControl(window, L"EDIT", "",
                               WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD,
                               kPasswordId, 96, 91, 232, 21, font_.get());
    // The right edges line up: 253 + 75 = 328 for Cancel and 96 + 232 = 328 for the edits, leaving
    // 12 of the 340 units as margin, as on the left.
    BitBtnOK = MakeControl(window, L"BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                           IDOK, 172, 120, 75, 24, font_.get());
    BitBtnCancel = MakeControl(window, L"BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, IDCANCEL, 253,
                               120, 75, 24, font_.get());
    CentreOnDesktop(window);
}

void TFormCredentials::ShowCaption(const std::string& caption) {
    SetControlText(Handle(), caption);
}

void TFormCredentials::ShowPrompt(const std::string& prompt) {
    SetControlText(LabelPrompt, prompt);
}

void TFormCredentials::ShowRealm(const std::string& text, bool shown) {
    SetControlText(LabelRealm, text);
    ShowWindow(LabelRealm, shown ? SW_SHOW : SW_HIDE);
}

// A loop ended by WM_QUIT leaves accepted_ at its initial false and so counts as Cancel. ended_ is
// not reset: one object serves one run.
bool TFormCredentials::RunModalLoop() {
    ShowModal(Handle(), owner_, kFocusUserName, [this] { return ended_; });
    return accepted_;
}

std::string TFormCredentials::TypedUserName() const { return ControlText(EditUserName); }

std::string TFormCredentials::TypedPassword() const { return ControlText(EditPassword); }

void TFormCredentials::ClearPassword() { SetControlText(EditPassword, ""); }

// Only records the answer. A command that was sent, not posted, is handled inside GetMessageW
// without making it return, hence the posted message.
void TFormCredentials::End(bool accepted) {
    accepted_ = accepted;
    ended_ = true;
    PostMessageW(Handle(), WM_NULL, 0, 0);  // wakes the modal loop to see it
}

LRESULT TFormCredentials::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kFocusUserName:
            SetFocus(EditUserName);
            return 0;
        // The edits notify through WM_COMMAND too, but with ids 10 and 11, so typing ends nothing.
        case WM_COMMAND:
            // The buttons, and Enter and Esc through the keyboard navigation.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) End(LOWORD(wParam) == IDOK);
            return 0;
        // Not passed on: DefWindowProcW would destroy the window, and the typed texts with it.
        case WM_CLOSE:
            End(false);
            return 0;
        default:
            return NativeWindow::HandleMessage(message, wParam, lParam);
    }
}

std::optional<DownloadCredentials> AskForCredentials(HWND owner,
                                                     const DownloadAuthRequest& request) {
    TFormCredentials dialog(owner);
    return CredentialsDialogPresenter(dialog, request).Ask();
}
