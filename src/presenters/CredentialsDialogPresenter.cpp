/*
 * Fills a modal dialog with the request's texts on construction, then Ask runs it once per call
 * and turns OK into credentials and Cancel into nullopt.
 */
#include "presenters/CredentialsDialogPresenter.h"

CredentialsDialogPresenter::CredentialsDialogPresenter(ICredentialsDialogDrawing& drawing,
                                                       const DownloadAuthRequest& request)
    : drawing_(drawing) {
    drawing_.ShowCaption(request.proxy ? " Proxy authentication" : " Server authentication");
    drawing_.ShowPrompt((request.proxy ? "The proxy " : "The server ") + request.host +
                        " asks for a user name and a password.");
    drawing_.ShowRealm("Realm: " + request.realm, !request.realm.empty());
}

std::optional<DownloadCredentials> CredentialsDialogPresenter::Ask() {
    if (!drawing_.RunModalLoop()) return std::nullopt;
    // Both fields are read before ClearPassword runs; emptying the field first would return an
    // empty password.
    DownloadCredentials credentials{drawing_.TypedUserName(), drawing_.TypedPassword()};
    // The typed password is not left in the control's memory longer than needed.
    drawing_.ClearPassword();
    return credentials;
}
