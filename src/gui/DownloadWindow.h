// Unit downloadform: TFormDownload, the progress window of one release file. It fetches the
// archive and then its signature, shows the name, a gauge, the bytes received, a percentage
// and the time left, and offers Cancel.
//
// Main thread only. Shown modally; activation starts the download; the window closes itself
// when the download has ended (Status 1 or 3) or at once on Cancel (Status 2). It may be
// destroyed as soon as its modal loop has returned: a worker still finishing ends alone.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/DownloadProgress.h"
#include "transfer/HttpDownload.h"
#include "transfer/ReleaseDownload.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TFormDownload : public QDialog {
    Q_OBJECT
  public:
    using Clock = std::function<DownloadProgress::TimePoint()>;

    // `clock` gives the time of each progress event (the wall clock by default).
    explicit TFormDownload(QWidget* owner = nullptr, Clock clock = {});
    ~TFormDownload() override;

    QLabel* LabelFilename;
    QProgressBar* Gauge1;
    QLabel* LabelPercentDone;
    QLabel* LabelSize;
    QPushButton* BitBtnCancel;

    // The component of the file in progress, owned by the window.
    std::unique_ptr<THTTPDownload> Downloader;
    std::int32_t Status = kDownloadNone;  // 0 none, 1 done, 2 cancelled, 3 failed
    std::string StatusError;              // why it failed, when Status is 3
    // Answers 401 and 407; the credentials dialog unless replaced.
    TOnCredentialsEvent AskCredentials;

    // One file into folder + name; the proxy login and password go to the proxy only.
    void PrepareDownload(std::int32_t openType, const std::string& proxyServer,
                         const std::string& proxyLogin, const std::string& proxyPassword,
                         const std::string& folder, const std::string& name, const std::string& url,
                         std::int32_t retries);
    // The items in order in this one window (a release file, then its signature).
    void PrepareDownload(const ReleaseDownloadSettings& settings, std::vector<DownloadItem> items);

    // Starts the download of the current item; further calls change nothing.
    void FormActivate();
    void BitBtnCancelClick();
    void HTTPDownload1DoneFile(THTTPDownload& sender, const std::string& fileName,
                               std::int64_t fileSize);
    void HTTPDownload1Error(THTTPDownload& sender);
    void HTTPDownload1Progress(THTTPDownload& sender, std::int64_t totalSize, std::int64_t readed);

    const std::string& EstimateText() const;

    // Esc is Cancel.
    void reject() override;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void PrepareItem();

    Clock clock_;
    ReleaseDownloadSettings settings_;
    std::vector<DownloadItem> items_;
    std::size_t current_ = 0;
    bool started_ = false;
    std::optional<DownloadProgress> progress_;
};

// Created by the start-up sequence in its release branch; null otherwise.
extern TFormDownload* FormDownload;
