// upgrade_bench: one "Update now" of an installation through the updater's real steps (action
// list, download, signature and hash checks, backup, removals, installation, journal, commit),
// with a console in place of the dialog and its progress windows. bench/upgrade/run starts it
// against a site served by nginx and times it from the outside; this prints on standard error
// when each status line appeared, so a slow step shows.
//
// Usage: upgrade_bench EXEDIR TEMPDIR SERVER_URL APP INSTALLED RELEASE PUBLIC_KEY
// Exit status 0 when the run ended in "Done successfuly", 1 otherwise (the status lines say why).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/MainThreadQueue.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeProcedure.h"
#include "upgrade/UpgradeSteps.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The dialog's status box on standard error, each new line with the time it appeared.
class ConsoleView : public IUpgradeView {
  public:
    explicit ConsoleView(Clock::time_point start) : start_(start) {}
    void BeginUpgrade() override {}
    void ShowStatus(const std::string& text) override {
        // The box is rewritten whole; its last line is what changed.
        std::string last = text.substr(0, text.find_last_not_of("\r\n ") + 1);
        last = last.substr(last.find_last_of('\n') + 1);
        std::fprintf(stderr, "%7.3f s  %s\n", SecondsSince(start_), last.c_str());
        shown_ = text;
    }
    void SetDialogEnabled(bool) override {}
    void ShowDownloadSize(const std::string&) override {}
    void EndUpgrade(TUpgradeEnd end) override { finished = end == TUpgradeEnd::Finished; }
    void CloseUpgrade() override {}

    bool finished = false;
    const std::string& Text() const { return shown_; }

  private:
    Clock::time_point start_;
    std::string shown_;
};

// Progress windows that show nothing and let every job run to its end.
class ConsoleWindows : public IProgressWindows {
  public:
    std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()>) override {
        return std::make_unique<DownloadWindow>();
    }
    std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind) override {
        return std::make_unique<ArchiveWindow>();
    }

  private:
    class DownloadWindow : public IDownloadWindow {
      public:
        void ItemStarted(const std::string&) override {}
        void ItemProgress(std::int64_t, std::int64_t) override {}
        std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest&) override {
            return std::nullopt;
        }
        void DownloadEnded(const StepOutcome&) override { ended_ = true; }
        void WatchUntilEnded() override {
            MainThreadQueue::WaitUntil([this] { return ended_; });
        }

      private:
        bool ended_ = false;
    };

    class ArchiveWindow : public IArchiveWindow {
      public:
        void ShowItem(const std::string& item) override { state_.ShowItem(item); }
        void ArchiveProgress(double percent) override { state_.ArchiveProgress(percent); }
        bool StopRequested() const override { return state_.StopRequested(); }
        void ArchiveFailure(const std::string& text) override { state_.ArchiveFailure(text); }
        void CloseAfterJob() override {}

      private:
        ArchiveJobState state_;
    };
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: upgrade_bench EXEDIR TEMPDIR SERVER_URL APP INSTALLED RELEASE KEY\n");
        return 2;
    }
    std::string exeDir = argv[1];
    if (!exeDir.ends_with('/')) exeDir += '/';
    std::string tempDir = argv[2];
    if (!tempDir.ends_with('/')) tempDir += '/';

    TUpgradeSettings settings;
    settings.ExeDir = exeDir;
    settings.StagingFolder = exeDir + ".renew-warden-staging/";
    settings.TempFolder = tempDir;
    settings.AppName = argv[4];
    settings.InstalledVersion = argv[5];
    settings.ReleaseVersion = argv[6];
    settings.PublisherKeys = argv[7];
    settings.UpdateServer = argv[3];
    settings.LinkForUpdate = "/update.php";
    settings.ConnectTimeout = 10;
    settings.Network.access = HttpAccess::Direct;
    settings.ConfigFile = exeDir + "app.cfg";
    settings.VersionKey = "version";
    settings.UpdaterFileName = "Renew_Warden";

    const Clock::time_point start = Clock::now();
    ConsoleView view(start);
    ConsoleWindows windows;
    TUpgradeLog log(exeDir + "Renew_Warden.log", settings.AppName);
    {
        TUpgradeSteps steps(settings, windows);
        TUpgradeProcedure(view, &log).Run(steps);
    }
    std::fprintf(stderr, "%7.3f s  end\n", SecondsSince(start));
    const bool done = view.finished && view.Text().find("Done successfuly") != std::string::npos;
    return done ? 0 : 1;
}
