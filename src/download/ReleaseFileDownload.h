// The download of one release file and its signature, one item after the other through the
// download component. The download step starts it, and cancels it when its window's user
// asks; what it does goes to a DownloadMonitor (the window) meanwhile.
//
// Main thread only. Start returns at once; the monitor's calls arrive on the main thread from
// whatever runs the main-thread queue (a window's modal loop, MainThreadQueue::WaitUntil).
// The object may be destroyed at any time: a running item is then cancelled and its worker
// ends alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/StepOutcome.h"
#include "download/HttpDownload.h"
#include "release/ReleaseManifest.h"

// One file to fetch: the name shown, its address and its staged path.
struct DownloadItem {
    std::string name;
    std::string url;
    std::string path;
    TArchiveDigest expected;  // the size and SHA-256 it must have, where known
    std::int64_t maxSize = -1;  // the most bytes it may have; -1 for no bound
};

// What every item of a download is fetched with.
struct DownloadSettings {
    NetworkSettings network;
    // Further attempts after a failure that may pass (see THTTPDownload::Number_of_Retries).
    std::int32_t retries = 0;
};

// What a download window shows.
class DownloadMonitor {
  public:
    virtual ~DownloadMonitor() = default;
    // The next item begins: its name, and no bytes yet.
    virtual void ItemStarted(const std::string& name) = 0;
    // Bytes of the current item: about twenty times a second at most, and once at its end.
    virtual void ItemProgress(std::int64_t totalSize, std::int64_t readed) = 0;
    // A server (401) or the proxy (407) asks; none cancels the download.
    virtual std::optional<DownloadCredentials> AskCredentials(
        const DownloadAuthRequest& request) = 0;
    // The last item arrived, one failed, or Cancel was called: the window may close.
    virtual void DownloadEnded(const StepOutcome& outcome) = 0;
};

class ReleaseFileDownload {
  public:
    ReleaseFileDownload(std::vector<DownloadItem> items, DownloadSettings settings);
    ~ReleaseFileDownload();
    ReleaseFileDownload(const ReleaseFileDownload&) = delete;
    ReleaseFileDownload& operator=(const ReleaseFileDownload&) = delete;

    const std::vector<DownloadItem>& Items() const { return items_; }

    // Starts the first item, once; later calls change nothing. `monitor` must outlive the
    // download or the object.
    void Start(DownloadMonitor& monitor);
    // Stops at once: the running item is cancelled and DownloadEnded(cancelled) is called
    // before this returns. Nothing once the download has ended.
    void Cancel();
    // How it ended; none while it runs or before Start.
    const std::optional<StepOutcome>& Outcome() const { return outcome_; }

  private:
    void StartItem();
    void End(StepOutcome outcome);

    const std::vector<DownloadItem> items_;
    const DownloadSettings settings_;
    DownloadMonitor* monitor_ = nullptr;
    std::size_t current_ = 0;
    std::unique_ptr<THTTPDownload> downloader_;
    std::optional<StepOutcome> outcome_;
};

// Runs a download to its end without a window. `credentials` answers 401 and 407; unset
// fails them. Blocks the main thread, serving its queue, until the download has ended.
StepOutcome RunDownloadWithoutWindow(ReleaseFileDownload& download,
                                     const TOnCredentialsEvent& credentials = {});
