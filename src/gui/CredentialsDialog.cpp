#include "gui/CredentialsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

TFormCredentials::TFormCredentials(QWidget* owner, const DownloadAuthRequest& request)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint) {
    setObjectName("FormCredentials");
    setWindowTitle(request.proxy ? " Proxy authentication" : " Server authentication");

    const QString host = QString::fromStdString(request.host);
    LabelPrompt =
        new QLabel(request.proxy ? "The proxy " + host + " asks for a user name and a password."
                                 : "The server " + host + " asks for a user name and a password.",
                   this);
    LabelPrompt->setObjectName("LabelPrompt");
    LabelRealm = new QLabel("Realm: " + QString::fromStdString(request.realm), this);
    LabelRealm->setObjectName("LabelRealm");
    // Host and realm come from the network: shown as text, never as markup.
    for (QLabel* label : {LabelPrompt, LabelRealm}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    LabelRealm->setVisible(!request.realm.empty());

    EditUserName = new QLineEdit(this);
    EditUserName->setObjectName("EditUserName");
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);

    BitBtnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true);
    BitBtnCancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(LabelPrompt, 0, 0, 1, 2);
    grid->addWidget(LabelRealm, 1, 0, 1, 2);
    grid->addWidget(new QLabel("User name:", this), 2, 0);
    grid->addWidget(EditUserName, 2, 1);
    grid->addWidget(new QLabel("Password:", this), 3, 0);
    grid->addWidget(EditPassword, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);
    setMinimumWidth(340);
    EditUserName->setFocus();
}

std::optional<DownloadCredentials> AskForCredentials(QWidget* owner,
                                                     const DownloadAuthRequest& request) {
    TFormCredentials dialog(owner, request);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    DownloadCredentials credentials{dialog.EditUserName->text().toStdString(),
                                    dialog.EditPassword->text().toStdString()};
    // The typed password is not left in the widget's memory longer than needed.
    dialog.EditPassword->clear();
    return credentials;
}
