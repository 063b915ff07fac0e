/*
 * Fetches a list of items strictly one after the other, each with a fresh downloader component,
 * and reports to a monitor meanwhile. Start records the monitor and launches the first item; an
 * item that arrives advances the index and launches the next. The list running out, an item
 * failing and a call of Cancel all lead to End, which lets only the first outcome through.
 */
#include "download/ReleaseFileDownload.h"

#include "platform/MainThreadQueue.h"

ReleaseFileDownload::ReleaseFileDownload(std::vector<DownloadItem> items,
                                         DownloadSettings settings)
    : items_(std::move(items)), settings_(std::move(settings)) {}

// The component cancels a running item and lets its worker end alone.
ReleaseFileDownload::~ReleaseFileDownload() = default;

void ReleaseFileDownload::Start(DownloadMonitor& monitor) {
    // The stored pointer doubles as the started flag, so a second call returns here even with
    // another monitor.
    if (monitor_) return;
    monitor_ = &monitor;
    StartItem();
}

void ReleaseFileDownload::StartItem() {
    // With two items current_ goes 0, 1, 2, and the call at 2 ends as done; an empty list ends as
    // done inside Start.
    if (current_ >= items_.size()) return End(StepOutcome::Done());
    const DownloadItem& item = items_[current_];
    downloader_ = std::make_unique<THTTPDownload>();
    downloader_->Network = settings_.network;
    downloader_->Number_of_Retries = settings_.retries;
    downloader_->FileName = item.path;
    downloader_->URL = item.url;
    downloader_->ExpectedSize = item.expected.Size;
    downloader_->ExpectedSha256 = item.expected.Sha256;
    downloader_->MaxSize = item.maxSize;
    downloader_->OnProgress = [this](THTTPDownload&, std::int64_t total, std::int64_t readed) {
        monitor_->ItemProgress(total, readed);
    };
    downloader_->OnError = [this](THTTPDownload& sender) {
        // The index moves only when an item arrives, so it still names the one that failed.
        End(StepOutcome::Failed(items_[current_].name + ": " + sender.ErrorText()));
    };
    // The component is idle when it raises its events, so the next item may replace it here.
    downloader_->OnDoneFile = [this](THTTPDownload&, const std::string&, std::int64_t) {
        // Must precede StartItem, which reads the index; otherwise the same item would be fetched
        // again.
        ++current_;
        StartItem();
    };
    downloader_->OnCredentials = [this](const DownloadAuthRequest& request) {
        return monitor_->AskCredentials(request);
    };
    monitor_->ItemStarted(item.name);
    // The monitor may have had the download cancelled while it drew the new item.
    if (!outcome_) downloader_->StartDownload();
}

void ReleaseFileDownload::Cancel() {
    // Cancelling before Start leaves no outcome behind, so a later Start still runs.
    if (!monitor_ || outcome_) return;
    if (downloader_) downloader_->CancelDownload();
    End(StepOutcome::Cancelled());
}

void ReleaseFileDownload::End(StepOutcome outcome) {
    if (outcome_) return;
    // Stored before the monitor is told, so that a monitor calling Outcome or Cancel from
    // DownloadEnded finds the download already ended.
    outcome_ = std::move(outcome);
    monitor_->DownloadEnded(*outcome_);
}

namespace {

// A monitor that shows nothing and answers credentials from a function.
class SilentMonitor : public DownloadMonitor {
  public:
    explicit SilentMonitor(const TOnCredentialsEvent& credentials) : credentials_(credentials) {}
    void ItemStarted(const std::string&) override {}
    void ItemProgress(std::int64_t, std::int64_t) override {}
    std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest& request) override {
        return credentials_ ? credentials_(request) : std::nullopt;
    }
    void DownloadEnded(const StepOutcome&) override {}

  private:
    // A reference, not a copy: the caller's function has to outlive this monitor.
    const TOnCredentialsEvent& credentials_;
};

}  // namespace

StepOutcome RunDownloadWithoutWindow(ReleaseFileDownload& download,
                                     const TOnCredentialsEvent& credentials) {
    SilentMonitor monitor(credentials);
    download.Start(monitor);
    // The monitor is a local, so this function must not return while items can still report to it;
    // the dereference below also relies on an outcome being there.
    MainThreadQueue::WaitUntil([&download] { return download.Outcome().has_value(); });
    return *download.Outcome();
}
