// The credentials dialog, native: asks the user for a user name and a password when a
// download server (401) or the proxy (407) wants them; its texts and answer come from its
// presenter.
//
// Main thread; modal.
#pragma once

#include <optional>

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "presenters/CredentialsDialogPresenter.h"

class TFormCredentials : public NativeWindow, public ICredentialsDialogDrawing {
  public:
    explicit TFormCredentials(HWND owner);

    HWND LabelPrompt = nullptr;
    HWND LabelRealm = nullptr;
    HWND EditUserName = nullptr;
    HWND EditPassword = nullptr;
    HWND BitBtnOK = nullptr;
    HWND BitBtnCancel = nullptr;

    // ICredentialsDialogDrawing.
    void ShowCaption(const std::string& caption) override;
    void ShowPrompt(const std::string& prompt) override;
    void ShowRealm(const std::string& text, bool shown) override;
    bool RunModalLoop() override;
    std::string TypedUserName() const override;
    std::string TypedPassword() const override;
    void ClearPassword() override;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void End(bool accepted);

    HWND owner_;
    FontHandle font_;
    bool ended_ = false;
    bool accepted_ = false;
};

// Shows the dialog modally; what the user typed after OK, none after Cancel.
std::optional<DownloadCredentials> AskForCredentials(HWND owner,
                                                     const DownloadAuthRequest& request);
