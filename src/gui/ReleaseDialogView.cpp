// Unit main, continued: what the upgrade procedure changes on the release dialog.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>

#include "gui/ReleaseDialog.h"
#include "platform/CodePage.h"
#include "platform/qt/AviPlayer.h"

void TFormMainScreen::BeginUpgrade() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    BitBtnUpdate->setEnabled(false);
    BitBtnLater->setEnabled(false);
    AnimateUpdateInProgress->show();
    AnimateUpdateInProgress->SetRepetitions(0);
    AnimateUpdateInProgress->SetActive(true);
    AnimateUpdateInProgress->repaint();
    RichEdit1->clear();
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setCurrentCharFormat(QTextCharFormat());  // nothing of the description's colours
    // Fixed pitch, so the outcomes of the status lines stand one under the other.
    RichEdit1->setCurrentFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void TFormMainScreen::ShowStatus(const std::string& text) {
    RichEdit1->setPlainText(QString::fromStdString(TextBodyToUtf8(text)));
    RichEdit1->repaint();
}

void TFormMainScreen::SetDialogEnabled(bool enabled) { setEnabled(enabled); }

void TFormMainScreen::ShowDownloadSize(const std::string& size) {
    // The "Size:" pair under the header waits for this: a user on a slow line wants to know.
    LabelSizeValue->setText(QString::fromStdString(size));
    LabelSizeValue->adjustSize();
    Label6->show();
    LabelSizeValue->show();
    LabelSizeValue->repaint();
}

void TFormMainScreen::EndUpgrade(TUpgradeEnd end) {
    AnimateUpdateInProgress->SetActive(false);
    AnimateUpdateInProgress->hide();
    switch (end) {
        case TUpgradeEnd::Aborted:
            BitBtnUpdate->setEnabled(true);
            BitBtnLater->setEnabled(true);
            break;
        case TUpgradeEnd::Finished:
            BitBtnUpdate->hide();
            BitBtnLater->hide();
            BitBtnStart->show();
            break;
    }
}

void TFormMainScreen::CloseUpgrade() {
    setEnabled(true);
    QApplication::restoreOverrideCursor();
}
