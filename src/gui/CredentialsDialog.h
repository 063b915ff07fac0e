// The credentials dialog: asks the user for a user name and a password when a download
// server (401) or the proxy (407) wants them, showing who asks and for which realm.
//
// Main thread; modal.
#pragma once

#include <QDialog>
#include <optional>

#include "download/HttpDownload.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFormCredentials : public QDialog {
    Q_OBJECT
  public:
    TFormCredentials(QWidget* owner, const DownloadAuthRequest& request);

    QLabel* LabelPrompt;
    QLabel* LabelRealm;
    QLineEdit* EditUserName;
    QLineEdit* EditPassword;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;
};

// Shows the dialog modally; what the user typed after OK, none after Cancel.
std::optional<DownloadCredentials> AskForCredentials(QWidget* owner,
                                                     const DownloadAuthRequest& request);
