// Unit downloadform, native: TFormDownload, the progress window of one release file. It
// shows the download of the archive and then of its signature: the name, a gauge, the bytes
// received, a percentage and the time left, and offers Cancel.
//
// Main thread only. Shown modally; showing it starts the download; the window closes itself
// when the download has ended, at once on Cancel. It may be destroyed as soon as its modal
// loop has returned: a worker still finishing ends alone.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/StepOutcome.h"
#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "download/DownloadProgress.h"
#include "download/ReleaseFileDownload.h"

class TFormDownload : public NativeWindow, public DownloadMonitor {
  public:
    using Clock = std::function<DownloadProgress::TimePoint()>;

    // Builds the window, hidden, owned by `owner`; `clock` gives the time of each progress
    // event (the wall clock by default).
    explicit TFormDownload(HWND owner = nullptr, Clock clock = {});
    ~TFormDownload() override;

    HWND LabelFilename = nullptr;
    HWND Gauge1 = nullptr;
    HWND LabelPercentDone = nullptr;
    HWND LabelSize = nullptr;
    HWND BitBtnCancel = nullptr;

    // The download the window shows and starts once its modal loop runs; it must outlive the
    // loop.
    void PrepareDownload(ReleaseFileDownload& download);
    // How the download ended; none while it runs.
    std::optional<StepOutcome> Outcome() const;
    // Shows the window and runs its modal loop over the owner until it has closed.
    void Execute();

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

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Finish();

    HWND owner_;
    Clock clock_;
    FontHandle font_;
    HICON cancelGlyph_ = MakeGlyph(Glyph::Cancel);
    ReleaseFileDownload* download_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    std::optional<DownloadProgress> progress_;
};

// Shows a new download window over `owner` until `download` has ended and returns its
// outcome.
StepOutcome ShowDownloadWindow(HWND owner, ReleaseFileDownload& download,
                               TFormDownload::Clock clock = {});
