#include "gui/ArchiveProgressWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "gui/WindowPlacement.h"

namespace {

const QColor kBackground(174, 191, 236);
constexpr int kClientWidth = 359;
constexpr int kClientHeight = 87;
constexpr int kExtractOuterHeight = 81;
// A tool window's caption and borders on the system the layout was drawn for: where the window
// system reports no frame (offscreen, before the first showing), the extract mode's 81 pixels
// of outer height leave this much less for the client area, which ends above the button row.
constexpr int kAssumedToolFrame = 29;
constexpr int kLeastCaption = 12;

}  // namespace

TFormZipProgress::TFormZipProgress(QWidget* owner, ArchiveProgressWindowPresenter& presenter)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint),
      LabelFilename(new QLabel(this)),
      Gauge1(new QProgressBar(this)),
      BitBtnCancel(new QPushButton(this)),
      TimerClose(new QTimer(this)),
      presenter_(presenter) {
    setObjectName("FormZipProgress");
    setModal(true);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(kClientWidth, kClientHeight);

    LabelFilename->setObjectName("LabelFilename");
    LabelFilename->setGeometry(16, 8, 297, 13);

    // A bar gauge: white ground, thin black frame, aqua bar, no text of its own.
    Gauge1->setObjectName("Gauge1");
    Gauge1->setGeometry(16, 28, 328, 12);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setTextVisible(false);
    Gauge1->setStyleSheet(
        "QProgressBar { border: 1px solid black; background: white; }"
        "QProgressBar::chunk { background: aqua; }");

    BitBtnCancel->setObjectName("BitBtnCancel");
    BitBtnCancel->setGeometry(142, 52, 75, 24);
    BitBtnCancel->setText("Cancel");
    BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtnCancel->setAutoDefault(false);
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { presenter_.CancelClicked(); });

    TimerClose->setObjectName("TimerClose");
    TimerClose->setSingleShot(true);
    connect(TimerClose, &QTimer::timeout, this, [this] { presenter_.CloseTimerFired(); });
}

void TFormZipProgress::Arrange(const std::string& caption, bool withCancel) {
    setWindowTitle(QString::fromStdString(caption));
    BitBtnCancel->setVisible(withCancel);
    compact_ = !withCancel;
    setFixedSize(kClientWidth, compact_ ? kExtractOuterHeight - kAssumedToolFrame : kClientHeight);
}

void TFormZipProgress::ShowModal() {
    // Modal from here on: the job runs while the window is on screen, and only this window
    // takes input meanwhile.
    setWindowModality(Qt::ApplicationModal);
    show();
}

void TFormZipProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (compact_) {
        // A frame too thin to hold a caption (the offscreen platform's margins) tells nothing
        // of the caption's height: the assumed one stands.
        const int frame = frameGeometry().height() - geometry().height();
        setFixedHeight(kExtractOuterHeight - (frame >= kLeastCaption ? frame : kAssumedToolFrame));
    }
    CentreOnDesktop(*this);
}

void TFormZipProgress::ShowItem(const std::string& item) {
    LabelFilename->setText(QString::fromStdString(item));
}

void TFormZipProgress::ShowGauge(int percent) { Gauge1->setValue(percent); }

void TFormZipProgress::EnableCancel(bool enabled) { BitBtnCancel->setEnabled(enabled); }

void TFormZipProgress::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void TFormZipProgress::StartCloseTimer(std::chrono::milliseconds delay) {
    TimerClose->start(delay);
}

void TFormZipProgress::StopCloseTimer() { TimerClose->stop(); }

void TFormZipProgress::RunModalLoop() { exec(); }

void TFormZipProgress::Close(bool byTimer) {
    done(byTimer ? QDialog::Accepted : QDialog::Rejected);
}

void TFormZipProgress::closeEvent(QCloseEvent* event) {
    // The presenter closes the window itself once the job has ended; before, it stays up.
    if (presenter_.CloseBoxClicked())
        event->accept();
    else
        event->ignore();
}

void TFormZipProgress::reject() { presenter_.EscapePressed(); }

std::unique_ptr<ArchiveProgressWindowPresenter> MakeArchiveProgressWindow(QWidget* owner,
                                                                          ArchiveJobKind kind) {
    return std::make_unique<ArchiveProgressWindowPresenter>(
        ArchiveProgressWindowPresenter::DrawnBy<TFormZipProgress>(owner), kind);
}
