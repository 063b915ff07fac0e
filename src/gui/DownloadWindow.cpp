#include "gui/DownloadWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <climits>

#include "gui/CredentialsDialog.h"
#include "gui/WindowPlacement.h"

TFormDownload* FormDownload = nullptr;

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
    AskCredentials = [this](const DownloadAuthRequest& request) {
        return AskForCredentials(this, request);
    };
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

void TFormDownload::PrepareDownload(std::int32_t openType, const std::string& proxyServer,
                                    const std::string& proxyLogin, const std::string& proxyPassword,
                                    const std::string& folder, const std::string& name,
                                    const std::string& url, std::int32_t retries) {
    ReleaseDownloadSettings settings;
    settings.openType = openType;
    settings.proxyServer = proxyServer;
    settings.proxyLogin = proxyLogin;
    settings.proxyPassword = proxyPassword;
    settings.retries = retries;
    PrepareDownload(settings, {{name, url, folder + name}});
}

void TFormDownload::PrepareDownload(const ReleaseDownloadSettings& settings,
                                    std::vector<DownloadItem> items) {
    settings_ = settings;
    items_ = std::move(items);
    current_ = 0;
    Status = kDownloadNone;
    StatusError.clear();
    PrepareItem();
}

// A new component for the current item, its texts back to the start.
void TFormDownload::PrepareItem() {
    progress_.emplace(clock_());
    started_ = false;
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    LabelPercentDone->clear();
    LabelSize->clear();
    if (current_ >= items_.size()) return;
    const DownloadItem& item = items_[current_];
    Downloader = std::make_unique<THTTPDownload>();
    PrepareDownloader(*Downloader, settings_, item);
    Downloader->OnProgress = [this](THTTPDownload& sender, std::int64_t total,
                                    std::int64_t readed) {
        HTTPDownload1Progress(sender, total, readed);
    };
    Downloader->OnError = [this](THTTPDownload& sender) { HTTPDownload1Error(sender); };
    Downloader->OnDoneFile = [this](THTTPDownload& sender, const std::string& fileName,
                                    std::int64_t fileSize) {
        HTTPDownload1DoneFile(sender, fileName, fileSize);
    };
    Downloader->OnCredentials = [this](const DownloadAuthRequest& request) {
        return AskCredentials ? AskCredentials(request) : std::nullopt;
    };
    LabelFilename->setText(QString::fromStdString(item.name));
}

const std::string& TFormDownload::EstimateText() const {
    static const std::string none;
    return progress_ ? progress_->EstimateText() : none;
}

void TFormDownload::FormActivate() {
    if (started_ || !Downloader || Status != kDownloadNone) return;
    started_ = true;
    Downloader->StartDownload();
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
    Status = kDownloadCancelled;
    if (Downloader) Downloader->CancelDownload();
    QDialog::done(QDialog::Rejected);  // at once, without waiting for the worker
}

void TFormDownload::reject() {
    if (Status == kDownloadNone) BitBtnCancelClick();
}

void TFormDownload::closeEvent(QCloseEvent* event) {
    // Only the window system can close it this way; it counts as Cancel.
    if (Status == kDownloadNone) BitBtnCancelClick();
    event->accept();
}

void TFormDownload::HTTPDownload1DoneFile(THTTPDownload&, const std::string&, std::int64_t) {
    if (Status != kDownloadNone) return;
    if (++current_ < items_.size()) {
        PrepareItem();  // the next item, in this window
        FormActivate();
        return;
    }
    Status = kDownloadDone;
    QDialog::done(QDialog::Accepted);
}

void TFormDownload::HTTPDownload1Error(THTTPDownload& sender) {
    if (Status != kDownloadNone) return;
    Status = kDownloadFailed;
    StatusError = items_[current_].name + ": " + sender.ErrorText();
    QDialog::done(QDialog::Rejected);
}

void TFormDownload::HTTPDownload1Progress(THTTPDownload&, std::int64_t totalSize,
                                          std::int64_t readed) {
    progress_->Update(clock_(), totalSize, readed);
    // The gauge counts in int: large sizes are scaled down alike.
    int shift = 0;
    while ((totalSize >> shift) > INT_MAX) ++shift;
    Gauge1->setRange(0, static_cast<int>(totalSize >> shift));
    Gauge1->setValue(static_cast<int>(std::clamp<std::int64_t>(readed, 0, totalSize) >> shift));
    LabelSize->setText(QString::fromStdString(progress_->SizeText(totalSize, readed)));
    LabelPercentDone->setText(
        QString::fromStdString(DownloadProgress::PercentText(totalSize, readed)));
}
