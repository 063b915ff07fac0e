// Unit CredentialsDialogPresenter: what the credentials dialog shows and gives back, for both
// toolkits. A download server (401) or the proxy (407) asks: the caption and the prompt name
// which, the realm shows when the challenge names one, and after OK the typed user name and
// password are handed on and the password field is emptied.
//
// Main thread only; modal.
#pragma once

#include <optional>
#include <string>

#include "download/HttpDownload.h"

// What a toolkit's credentials dialog draws.
class ICredentialsDialogDrawing {
  public:
    virtual ~ICredentialsDialogDrawing() = default;
    virtual void ShowCaption(const std::string& caption) = 0;
    virtual void ShowPrompt(const std::string& prompt) = 0;
    virtual void ShowRealm(const std::string& text, bool shown) = 0;
    // Shows the dialog and runs its modal loop; true after OK, false after Cancel or close.
    virtual bool RunModalLoop() = 0;
    virtual std::string TypedUserName() const = 0;
    virtual std::string TypedPassword() const = 0;
    virtual void ClearPassword() = 0;
};

class CredentialsDialogPresenter {
  public:
    // Draws the texts of `request` on `drawing`.
    CredentialsDialogPresenter(ICredentialsDialogDrawing& drawing,
                               const DownloadAuthRequest& request);

    // Runs the dialog: what the user typed after OK, none after Cancel.
    std::optional<DownloadCredentials> Ask();

  private:
    ICredentialsDialogDrawing& drawing_;
};
