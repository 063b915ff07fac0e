// The credentials dialog: asks the user for a user name and a password when a download
// server (401) or the proxy (407) wants them; its texts and answer come from its presenter.
//
// Main thread; modal.
#pragma once

#include <QDialog>
#include <optional>

#include "presenters/CredentialsDialogPresenter.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFormCredentials : public QDialog, public ICredentialsDialogDrawing {
    Q_OBJECT
  public:
    explicit TFormCredentials(QWidget* owner);

    QLabel* LabelPrompt;
    QLabel* LabelRealm;
    QLineEdit* EditUserName;
    QLineEdit* EditPassword;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

    // ICredentialsDialogDrawing.
    void ShowCaption(const std::string& caption) override;
    void ShowPrompt(const std::string& prompt) override;
    void ShowRealm(const std::string& text, bool shown) override;
    bool RunModalLoop() override;
    std::string TypedUserName() const override;
    std::string TypedPassword() const override;
    void ClearPassword() override;
};

// Shows the dialog modally; what the user typed after OK, none after Cancel.
std::optional<DownloadCredentials> AskForCredentials(QWidget* owner,
                                                     const DownloadAuthRequest& request);
