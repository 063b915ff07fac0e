// Unit downloadform, native: TFormDownload, the progress window of one release file. It
// shows the download of the archive and then of its signature: the name, a gauge, the bytes
// received, a percentage and the time left, and offers Cancel. It draws what its presenter
// says and passes Cancel, Esc and the window system's close on to it; the download step
// drives the transfer.
//
// Main thread only. Shown modally until the presenter closes it; it may be destroyed as soon
// as its modal loop has returned: a worker still finishing ends alone.
#pragma once

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "presenters/DownloadWindowPresenter.h"

class TFormDownload : public NativeWindow, public IDownloadWindowDrawing {
  public:
    // Builds the window, hidden, owned by `owner`.
    TFormDownload(HWND owner, DownloadWindowPresenter& presenter);
    ~TFormDownload() override;

    HWND LabelFilename = nullptr;
    HWND Gauge1 = nullptr;
    HWND LabelPercentDone = nullptr;
    HWND LabelSize = nullptr;
    HWND BitBtnCancel = nullptr;

    // IDownloadWindowDrawing.
    void ShowFileName(const std::string& name) override;
    void ShowGauge(int range, int position) override;
    void ShowSize(const std::string& text) override;
    void ShowPercent(const std::string& text) override;
    // The credentials dialog, named for the server or the proxy that asks.
    std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest& request) override;
    void RunModalLoop() override;
    void Close(bool succeeded) override;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    HWND owner_;
    DownloadWindowPresenter& presenter_;
    FontHandle font_;
    HICON cancelGlyph_ = MakeGlyph(Glyph::Cancel);
    bool closed_ = false;
};

// A download window over `owner` as the download step sees it; `clock` gives the time of each
// progress event (the wall clock by default).
std::unique_ptr<DownloadWindowPresenter> MakeDownloadWindow(
    HWND owner, std::function<void()> cancel, DownloadWindowPresenter::Clock clock = {});
