// Unit downloadform: TFormDownload, the progress window of one release file. It shows the
// download of the archive and then of its signature: the name, a gauge, the bytes received,
// a percentage and the time left, and offers Cancel. It draws what its presenter says and
// passes Cancel, Esc and the window system's close on to it; the download step drives the
// transfer.
//
// Main thread only. Shown modally until the presenter closes it; it may be destroyed as soon
// as its modal loop has returned: a worker still finishing ends alone.
#pragma once

#include <QDialog>

#include "presenters/DownloadWindowPresenter.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TFormDownload : public QDialog, public IDownloadWindowDrawing {
    Q_OBJECT
  public:
    TFormDownload(QWidget* owner, DownloadWindowPresenter& presenter);

    QLabel* LabelFilename;
    QProgressBar* Gauge1;
    QLabel* LabelPercentDone;
    QLabel* LabelSize;
    QPushButton* BitBtnCancel;

    DownloadWindowPresenter& Presenter() { return presenter_; }

    // IDownloadWindowDrawing.
    void ShowFileName(const std::string& name) override;
    void ShowGauge(int range, int position) override;
    void ShowSize(const std::string& text) override;
    void ShowPercent(const std::string& text) override;
    // The credentials dialog, named for the server or the proxy that asks.
    std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest& request) override;
    void RunModalLoop() override;
    void Close(bool succeeded) override;

    // Esc is Cancel.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();

    DownloadWindowPresenter& presenter_;
};

// A download window over `owner` as the download step sees it; `clock` gives the time of each
// progress event (the wall clock by default).
std::unique_ptr<DownloadWindowPresenter> MakeDownloadWindow(
    QWidget* owner, std::function<void()> cancel, DownloadWindowPresenter::Clock clock = {});
