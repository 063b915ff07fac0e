// Unit downloadform: TFormDownload, the progress window of one release file. It shows the
// download of the archive and then of its signature: the name, a gauge, the bytes received,
// a percentage and the time left, and offers Cancel.
//
// Main thread only. Shown modally; activation starts the download; the window closes itself
// when the download has ended, at once on Cancel. It may be destroyed as soon as its modal
// loop has returned: a worker still finishing ends alone.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "core/StepOutcome.h"
#include "download/DownloadProgress.h"
#include "download/ReleaseFileDownload.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TFormDownload : public QDialog, public DownloadMonitor {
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

    // The download the window shows and starts when it is activated; it must outlive the
    // window's modal loop.
    void PrepareDownload(ReleaseFileDownload& download);
    // How the download ended; none while it runs.
    std::optional<StepOutcome> Outcome() const;

    // Starts the download; further calls change nothing.
    void FormActivate();
    void BitBtnCancelClick();

    // DownloadMonitor.
    void ItemStarted(const std::string& name) override;
    void ItemProgress(std::int64_t totalSize, std::int64_t readed) override;
    // The credentials dialog, named for the server or the proxy that asks.
    std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest& request) override;
    void DownloadEnded(const StepOutcome& outcome) override;

    const std::string& EstimateText() const;

    // Esc is Cancel.
    void reject() override;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();

    Clock clock_;
    ReleaseFileDownload* download_ = nullptr;
    bool started_ = false;
    std::optional<DownloadProgress> progress_;
};

// Shows a new download window over `owner` until `download` has ended and returns its
// outcome.
StepOutcome ShowDownloadWindow(QWidget* owner, ReleaseFileDownload& download,
                               TFormDownload::Clock clock = {});
