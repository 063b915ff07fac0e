/*
 * Draws a small progress window whose texts and gauge values arrive ready-made through the Show
 * methods. Cancel, Esc and a close by the window system all reach the presenter as CancelClicked.
 * RunModalLoop blocks in exec, and Close ends it with the result that matches its flag. The window
 * holds its presenter by reference, so the presenter must outlive it.
 */
#include "gui/DownloadWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "gui/CredentialsDialog.h"
#include "gui/WindowPlacement.h"

namespace {

const QColor kWindowColour(174, 191, 236);
// Alpha 238 of 255 where the window system can blend windows.
constexpr double kOpacity = 238.0 / 255.0;

QFont WindowFont() {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    // 8 * 96 / 72 is 10.67, rounded to 11. A size in pixels keeps the text in step with the
    // controls, which are placed in pixels too.
    font.setPixelSize(11);  // 8 points at 96 dpi
    return font;
}

QLabel* FixedLabel(QWidget* parent, const char* name, QRect geometry,
                   Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // names come from the server
    label->setGeometry(geometry);
    // Vertical centring is added to whatever the caller passes, so callers choose only the
    // horizontal side.
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

TFormDownload::TFormDownload(QWidget* owner, DownloadWindowPresenter& presenter)
    : QDialog(owner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      presenter_(presenter) {
    BuildControls();
}

void TFormDownload::BuildControls() {
    setObjectName("FormDownload");
    setWindowTitle(" Download in progress...");
    setFixedSize(360, 98);
    setFont(WindowFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    setPalette(palette);
    setAutoFillBackground(true);
    setWindowOpacity(kOpacity);
    // Follows setFixedSize because a centred position depends on the window's size.
    CentreOnDesktop(*this);

    LabelFilename = FixedLabel(this, "LabelFilename", {16, 8, 297, 13});
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setGeometry(16, 28, 328, 12);
    Gauge1->setTextVisible(false);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setStyleSheet(
        "QProgressBar { border: 1px solid #808080; background: white; }"
        "QProgressBar::chunk { background-color: aqua; }");
    // Its right edge, 302 + 42 = 344, meets the gauge's, 16 + 328 = 344, so the percentage ends
    // flush with the bar.
    LabelPercentDone = FixedLabel(this, "LabelPercentDone", {302, 42, 42, 13}, Qt::AlignRight);
    LabelSize = FixedLabel(this, "LabelSize", {16, 47, 287, 13});
    BitBtnCancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    // Centred: (360 - 75) / 2 is 142.5, cut to 142.
    BitBtnCancel->setGeometry(142, 67, 75, 24);
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { presenter_.CancelClicked(); });
}

void TFormDownload::ShowFileName(const std::string& name) {
    LabelFilename->setText(QString::fromStdString(name));
}

void TFormDownload::ShowGauge(int range, int position) {
    // The range goes first, as QProgressBar ignores a value outside its current range: with 0 to
    // 100 still set, a position of 500 would be lost. A range of 0 turns the bar into a busy
    // indicator.
    Gauge1->setRange(0, range);
    Gauge1->setValue(position);
}

void TFormDownload::ShowSize(const std::string& text) {
    LabelSize->setText(QString::fromStdString(text));
}

void TFormDownload::ShowPercent(const std::string& text) {
    LabelPercentDone->setText(QString::fromStdString(text));
}

std::optional<DownloadCredentials> TFormDownload::AskCredentials(
    const DownloadAuthRequest& request) {
    // Owned by this window, so the dialog opens over it and blocks its Cancel button until it is
    // answered.
    return AskForCredentials(this, request);
}

void TFormDownload::RunModalLoop() { exec(); }

void TFormDownload::Close(bool succeeded) {
    // Ends the loop without passing through reject, so closing does not come back as another
    // CancelClicked.
    QDialog::done(succeeded ? QDialog::Accepted : QDialog::Rejected);
}

// The base version is not called, so Esc alone does not close the window; that is left to Close.
void TFormDownload::reject() { presenter_.CancelClicked(); }

void TFormDownload::closeEvent(QCloseEvent* event) {
    // Only the window system can close it this way; it counts as Cancel.
    presenter_.CancelClicked();
    // Accepted whatever the presenter did, so the window goes away even if Close was not called.
    event->accept();
}

std::unique_ptr<DownloadWindowPresenter> MakeDownloadWindow(QWidget* owner,
                                                            std::function<void()> cancel,
                                                            DownloadWindowPresenter::Clock clock) {
    // The window's constructor needs a presenter, so the presenter comes first and is told which
    // window class to use and its owner.
    return std::make_unique<DownloadWindowPresenter>(
        DownloadWindowPresenter::DrawnBy<TFormDownload>(owner), std::move(cancel),
        std::move(clock));
}
