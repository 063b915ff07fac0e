// Unit main, continued: what the presenter draws on the release dialog.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>

#include "gui/ReleaseDialog.h"
#include "platform/qt/AviPlayer.h"
#include "platform/qt/RichTextLoader.h"

void TFormMainScreen::DrawOffer(const TReleaseOffer& offer) {
    Label_Application_Name->setText(QString::fromStdString(offer.AppName));
    Label_Current_Version->setText(QString::fromStdString(offer.InstalledVersion));
    Label_Release_Version->setText(QString::fromStdString(offer.ReleaseVersion));
    Label_Release_Date->setText(QString::fromStdString(offer.ReleaseDate));
}

void TFormMainScreen::DrawDescription(const std::string& body) { LoadRichText(*RichEdit1, body); }

// Replaces the description or the previous status as a whole. The text must already be UTF-8,
// since it is not converted here.
void TFormMainScreen::DrawStatus(const std::string& text) {
    RichEdit1->clear();
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setCurrentCharFormat(QTextCharFormat());  // nothing of the description's colours
    // Fixed pitch, so the outcomes of the status lines stand one under the other.
    RichEdit1->setCurrentFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RichEdit1->setPlainText(QString::fromStdString(text));
    // Painted at once, so the line is visible even if the main thread is busy right afterwards.
    RichEdit1->repaint();
}

// Sets all three properties on each call, so the result does not depend on what was drawn before.
void TFormMainScreen::DrawButton(ReleaseDialogButton button, bool shown, bool enabled,
                                 bool isDefault) {
    QPushButton* const widget = ButtonOf(button);
    widget->setVisible(shown);
    widget->setEnabled(enabled);
    widget->setDefault(isDefault);
}

// Starting shows the player before it is activated; stopping halts it before it is hidden.
void TFormMainScreen::DrawAnimation(bool running) {
    if (running) {
        AnimateUpdateInProgress->show();
        AnimateUpdateInProgress->SetRepetitions(0);
        AnimateUpdateInProgress->SetActive(true);
        AnimateUpdateInProgress->repaint();
    } else {
        AnimateUpdateInProgress->SetActive(false);
        AnimateUpdateInProgress->hide();
    }
}

// An empty size hides the caption and the value together. The old text stays in the hidden label
// and is replaced before a later size is painted.
void TFormMainScreen::DrawSize(const std::string& size) {
    Label6->setVisible(!size.empty());
    LabelSizeValue->setVisible(!size.empty());
    if (size.empty()) return;
    LabelSizeValue->setText(QString::fromStdString(size));
    // The label keeps its width when its text changes, so a longer size would be cut off without
    // this.
    LabelSizeValue->adjustSize();
    LabelSizeValue->repaint();
}

// Calls must come in pairs: after two calls with true, a single false still leaves one busy cursor
// on Qt's stack.
void TFormMainScreen::DrawBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TFormMainScreen::DrawEnabled(bool enabled) { setEnabled(enabled); }

// Goes through close(), so closeEvent still runs and can have its say.
void TFormMainScreen::CloseWindow() { close(); }
