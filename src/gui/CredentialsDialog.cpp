/*
 * Lays out a modal form for a user name and a password and leaves its wording to a presenter.
 * AskForCredentials builds the dialog for one request, hands both to the presenter and returns the
 * presenter's answer. The dialog itself offers only setters for its texts, getters for what was
 * typed, and a modal loop that tells OK from the other endings.
 */
#include "gui/CredentialsDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

// CustomizeWindowHint with a title but no close button hint asks for a caption without a close
// box; Esc still rejects through QDialog.
TFormCredentials::TFormCredentials(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint) {
    setObjectName("FormCredentials");
    LabelPrompt = new QLabel(this);
    LabelPrompt->setObjectName("LabelPrompt");
    LabelRealm = new QLabel(this);
    LabelRealm->setObjectName("LabelRealm");
    // Host and realm come from the network: shown as text, never as markup.
    for (QLabel* label : {LabelPrompt, LabelRealm}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }

    EditUserName = new QLineEdit(this);
    EditUserName->setObjectName("EditUserName");
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName("EditPassword");
    // Masks the characters on screen only; TypedPassword still returns the real text.
    EditPassword->setEchoMode(QLineEdit::Password);

    BitBtnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BitBtnOK->setObjectName("BitBtnOK");
    // Enter pressed in either edit field acts as OK.
    BitBtnOK->setDefault(true);
    BitBtnCancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    // The last two numbers are the row and column span: the prompt covers both the caption and the
    // edit column.
    grid->addWidget(LabelPrompt, 0, 0, 1, 2);
    grid->addWidget(LabelRealm, 1, 0, 1, 2);
    grid->addWidget(new QLabel("User name:", this), 2, 0);
    grid->addWidget(EditUserName, 2, 1);
    grid->addWidget(new QLabel("Password:", this), 3, 0);
    grid->addWidget(EditPassword, 3, 1);
    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and so pushes both buttons to the right.
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);
    setMinimumWidth(340);
    EditUserName->setFocus();
}

void TFormCredentials::ShowCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TFormCredentials::ShowPrompt(const std::string& prompt) {
    LabelPrompt->setText(QString::fromStdString(prompt));
}

void TFormCredentials::ShowRealm(const std::string& text, bool shown) {
    LabelRealm->setText(QString::fromStdString(text));
    // A hidden label takes no space in the grid, so the form closes up when there is no realm to
    // show.
    LabelRealm->setVisible(shown);
}

bool TFormCredentials::RunModalLoop() { return exec() == QDialog::Accepted; }

std::string TFormCredentials::TypedUserName() const { return EditUserName->text().toStdString(); }

std::string TFormCredentials::TypedPassword() const { return EditPassword->text().toStdString(); }

// Empties the edit field only; a string already returned by TypedPassword is a separate copy and
// stays as it is.
void TFormCredentials::ClearPassword() { EditPassword->clear(); }

std::optional<DownloadCredentials> AskForCredentials(QWidget* owner,
                                                     const DownloadAuthRequest& request) {
    TFormCredentials dialog(owner);
    return CredentialsDialogPresenter(dialog, request).Ask();
}
