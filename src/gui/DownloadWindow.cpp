#include "gui/DownloadWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "gui/CredentialsDialog.h"
#include "gui/WindowPlacement.h"

namespace {

const QColor kWindowColour(174, 191, 236);
// Alpha 238 of 255 where the window system can blend windows.
constexpr double kOpacity = 238.0 / 255.0;

QFont WindowFont() {
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);  // 8 points at 96 dpi
    return font;
}

QLabel* FixedLabel(QWidget* parent, const char* name, QRect geometry,
                   Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // names come from the server
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

TFormDownload::TFormDownload(QWidget* owner, Clock clock)
    : QDialog(owner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    BuildControls();
}

// The component cancels a running download and lets its worker end alone.
TFormDownload::~TFormDownload() = default;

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
    LabelPercentDone = FixedLabel(this, "LabelPercentDone", {302, 42, 42, 13}, Qt::AlignRight);
    LabelSize = FixedLabel(this, "LabelSize", {16, 47, 287, 13});
    BitBtnCancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    BitBtnCancel->setObjectName("BitBtnCancel");
    BitBtnCancel->setGeometry(142, 67, 75, 24);
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { BitBtnCancelClick(); });
}

void TFormDownload::PrepareDownload(ReleaseFileDownload& download) {
    download_ = &download;
    started_ = false;
    if (!download.Items().empty()) ItemStarted(download.Items().front().name);
}

std::optional<StepOutcome> TFormDownload::Outcome() const {
    return download_ ? download_->Outcome() : std::nullopt;
}

void TFormDownload::ItemStarted(const std::string& name) {
    progress_.emplace(clock_());
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    LabelPercentDone->clear();
    LabelSize->clear();
    LabelFilename->setText(QString::fromStdString(name));
}

std::optional<DownloadCredentials> TFormDownload::AskCredentials(
    const DownloadAuthRequest& request) {
    return AskForCredentials(this, request);
}

const std::string& TFormDownload::EstimateText() const {
    static const std::string none;
    return progress_ ? progress_->EstimateText() : none;
}

void TFormDownload::FormActivate() {
    if (started_ || !download_) return;
    started_ = true;
    download_->Start(*this);
}

bool TFormDownload::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
    } else if (event->type() == QEvent::Show) {
        // Where the window system does not activate a new window, showing it starts the
        // download all the same.
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    }
    return handled;
}

void TFormDownload::BitBtnCancelClick() {
    // The download ends at once, and with it the window, without waiting for the worker.
    if (download_ && started_) download_->Cancel();
    if (!Outcome()) QDialog::done(QDialog::Rejected);
}

void TFormDownload::reject() {
    if (!Outcome()) BitBtnCancelClick();
}

void TFormDownload::closeEvent(QCloseEvent* event) {
    // Only the window system can close it this way; it counts as Cancel.
    if (!Outcome()) BitBtnCancelClick();
    event->accept();
}

void TFormDownload::DownloadEnded(const StepOutcome& outcome) {
    QDialog::done(outcome.Succeeded() ? QDialog::Accepted : QDialog::Rejected);
}

void TFormDownload::ItemProgress(std::int64_t totalSize, std::int64_t readed) {
    progress_->Update(clock_(), totalSize, readed);
    const auto gauge = DownloadProgress::GaugeOf(totalSize, readed);
    Gauge1->setRange(0, gauge.range);
    Gauge1->setValue(gauge.position);
    LabelSize->setText(QString::fromStdString(progress_->SizeText(totalSize, readed)));
    LabelPercentDone->setText(
        QString::fromStdString(DownloadProgress::PercentText(totalSize, readed)));
}

StepOutcome ShowDownloadWindow(QWidget* owner, ReleaseFileDownload& download,
                               TFormDownload::Clock clock) {
    // Freed with its modal loop: the component lets a worker that is still ending finish alone.
    TFormDownload window(owner, std::move(clock));
    window.PrepareDownload(download);
    window.exec();
    // A window closed before it could start counts as cancelled.
    return window.Outcome().value_or(StepOutcome::Cancelled());
}
