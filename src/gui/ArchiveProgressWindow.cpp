#include "gui/ArchiveProgressWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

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
constexpr int kCloseDelayMs = 500;

}  // namespace

TFormZipProgress::TFormZipProgress(QWidget* owner, bool addMode, bool showCancel)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint),
      LabelFilename(new QLabel(this)),
      Gauge1(new QProgressBar(this)),
      BitBtnCancel(new QPushButton(this)),
      TimerClose(new QTimer(this)),
      AddMode(addMode) {
    setObjectName("FormZipProgress");
    setModal(true);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(kClientWidth, AddMode ? kClientHeight : kExtractOuterHeight - kAssumedToolFrame);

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
    BitBtnCancel->setVisible(showCancel);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFormZipProgress::BitBtnCancelClick);

    TimerClose->setObjectName("TimerClose");
    TimerClose->setInterval(kCloseDelayMs);
    TimerClose->setSingleShot(true);
    connect(TimerClose, &QTimer::timeout, this, &TFormZipProgress::TimerCloseTimer);
}

void TFormZipProgress::PrepareJob(const QString& caption, ArchiveJob job) {
    setWindowTitle(caption);
    job_ = std::move(job);
}

void TFormZipProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!AddMode) {
        const int frame = frameGeometry().height() - geometry().height();
        setFixedHeight(kExtractOuterHeight - (frame > 0 ? frame : kAssumedToolFrame));
    }
    CentreOnDesktop(*this);
    // The job starts once the modal loop runs, so the window is on screen while it works.
    if (phase_ == Phase::Waiting) QTimer::singleShot(0, this, &TFormZipProgress::FormActivate);
}

void TFormZipProgress::FormActivate() {
    if (phase_ != Phase::Waiting) return;
    phase_ = Phase::Running;
    if (job_) Outcome = RunArchiveJob(job_, *this);
    phase_ = Phase::Ended;
    TimerClose->start();
}

void TFormZipProgress::ShowItem(const std::string& item) {
    LabelFilename->setText(QString::fromStdString(item));
    QCoreApplication::processEvents();
}

void TFormZipProgress::ArchiveProgress(double percent) {
    // nearbyint rounds in the current mode, round-to-nearest-even unless changed.
    const double clamped = std::clamp(percent, 0.0, 100.0);
    Gauge1->setValue(static_cast<int>(std::nearbyint(clamped)));
    QCoreApplication::processEvents();
}

void TFormZipProgress::ArchiveFailure(const std::string&) {
    // The step says why in its outcome; the window only stops it.
    stopRequested_ = true;
}

void TFormZipProgress::BitBtnCancelClick() {
    stopRequested_ = true;
    BitBtnCancel->setEnabled(false);
    // After the job, in the last moments before the timer: the window goes at once; the
    // job's outcome stands, since its work is done.
    if (phase_ == Phase::Ended) {
        TimerClose->stop();
        done(QDialog::Rejected);
    }
}

void TFormZipProgress::TimerCloseTimer() {
    TimerClose->stop();
    done(QDialog::Accepted);
}

void TFormZipProgress::closeEvent(QCloseEvent* event) {
    // Until the job has ended the window stays up: the step cannot be left half done.
    // Afterwards the close box closes it at once, leaving the outcome as it is.
    if (phase_ != Phase::Ended) {
        event->ignore();
        return;
    }
    TimerClose->stop();
    event->accept();
    done(QDialog::Rejected);
}

void TFormZipProgress::reject() {
    // Escape is the Cancel button where there is one that is enabled; else it does nothing.
    if (BitBtnCancel->isVisible() && BitBtnCancel->isEnabled()) BitBtnCancel->click();
}

StepOutcome ShowArchiveJobWindow(QWidget* owner, ArchiveJobKind kind, const ArchiveJob& job) {
    const bool backup = kind == ArchiveJobKind::Backup;
    TFormZipProgress window(owner, backup, backup);
    window.PrepareJob(backup ? " Save in progress..." : " Install in progress...", job);
    window.exec();
    return window.Outcome.value_or(StepOutcome::Failed("the archive job did not run"));
}
