// Progress windows that show nothing, for tests that run the upgrade's steps without a
// screen: each download runs to its end unless the test cancels it before its first byte,
// each archive job runs to its end unless the test cancels the backup; what was shown is kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/MainThreadQueue.h"
#include "upgrade/ProgressWindows.h"

namespace test {

class SilentProgressWindows : public IProgressWindows {
  public:
    bool cancelDownload = false;
    bool cancelBackup = false;
    // "download NAME" for each item begun, "backup", "installation".
    std::vector<std::string> shown;

    std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()> cancel) override {
        return std::make_unique<DownloadWindow>(*this, std::move(cancel));
    }
    std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind kind) override {
        const bool backup = kind == ArchiveJobKind::Backup;
        shown.push_back(backup ? "backup" : "installation");
        auto window = std::make_unique<ArchiveWindow>();
        if (backup && cancelBackup) window->Cancel();
        return window;
    }

  private:
    class DownloadWindow : public IDownloadWindow {
      public:
        DownloadWindow(SilentProgressWindows& owner, std::function<void()> cancel)
            : owner_(owner), cancel_(std::move(cancel)) {}
        void ItemStarted(const std::string& name) override {
            owner_.shown.push_back("download " + name);
        }
        void ItemProgress(std::int64_t, std::int64_t) override {}
        std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest&) override {
            return std::nullopt;
        }
        void DownloadEnded(const StepOutcome&) override { ended_ = true; }
        void WatchUntilEnded() override {
            if (owner_.cancelDownload) cancel_();  // the user's click, before a byte arrived
            MainThreadQueue::WaitUntil([this] { return ended_; });
        }

      private:
        SilentProgressWindows& owner_;
        std::function<void()> cancel_;
        bool ended_ = false;
    };

    class ArchiveWindow : public IArchiveWindow {
      public:
        void ShowItem(const std::string& item) override { state_.ShowItem(item); }
        void ArchiveProgress(double percent) override { state_.ArchiveProgress(percent); }
        bool StopRequested() const override { return state_.StopRequested(); }
        void ArchiveFailure(const std::string& text) override { state_.ArchiveFailure(text); }
        void CloseAfterJob() override {}
        void Cancel() { state_.Cancel(); }

      private:
        ArchiveJobState state_;
    };
};

}  // namespace test
