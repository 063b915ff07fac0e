// The credentials dialog, native: asks the user for a user name and a password when a
// download server (401) or the proxy (407) wants them, showing who asks and for which realm.
//
// Main thread; modal.
#pragma once

#include <optional>

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "download/HttpDownload.h"

class TFormCredentials : public NativeWindow {
  public:
    TFormCredentials(HWND owner, const DownloadAuthRequest& request);

    HWND LabelPrompt = nullptr;
    HWND LabelRealm = nullptr;
    HWND EditUserName = nullptr;
    HWND EditPassword = nullptr;
    HWND BitBtnOK = nullptr;
    HWND BitBtnCancel = nullptr;

    // Shows the dialog and runs its modal loop; true after OK, false after Cancel or close.
    bool Execute();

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
