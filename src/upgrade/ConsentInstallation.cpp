#include "upgrade/ConsentInstallation.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/AdministratorConsent.h"
#include "platform/MainThreadQueue.h"
#include "platform/Thread.h"
#include "upgrade/InstallationAccess.h"

namespace {

// How often the progress file is looked at: often enough for a gauge to move smoothly, rare
// enough to cost nothing.
constexpr std::chrono::milliseconds kProgressLook{100};

std::string TextOf(const std::optional<TInstallProgress>& progress) {
    if (!progress) return {};
    return std::to_string(progress->Percent.value_or(-1)) + "\n" + progress->Status;
}

// Waits for the second instance on a thread of its own, posting each new progress to the
// main thread, so the main thread's wait keeps the windows painting.
class ConsentWait : public Thread {
  public:
    ConsentWait(TConsentedProcess& process, std::string exeDir,
                std::function<void(const TInstallProgress&)> progress, std::string stale)
        : process_(process),
          exeDir_(std::move(exeDir)),
          progress_(std::move(progress)),
          shown_(std::move(stale)) {}
    ~ConsentWait() override { WaitFor(); }
    std::optional<TConsentedEnd> End;
    std::optional<TInstallProgress> Last;

  protected:
    void Execute() override {
        for (;;) {
            std::optional<TConsentedEnd> ended =
                process_.WaitUntil(std::chrono::steady_clock::now() + kProgressLook);
            Relay();
            if (ended) {
                End = ended;
                return;
            }
        }
    }

  private:
    void Relay() {
        std::optional<TInstallProgress> now = ReadInstallProgress(exeDir_);
        const std::string text = TextOf(now);
        if (!now || text == shown_) return;
        shown_ = text;
        Last = now;
        MainThreadQueue::Post([progress = progress_, state = *now] { progress(state); });
    }
    TConsentedProcess& process_;
    const std::string exeDir_;
    const std::function<void(const TInstallProgress&)> progress_;
    std::string shown_;  // what the file held last; at first, what an earlier run left
};

}  // namespace

TConsentInstall RunInstallationWithConsent(const std::string& program, const std::string& exeDir,
                                   const std::string& appName, const TElevatedRequest& request,
                                   const std::function<void(const TInstallProgress&)>& progress) {
    TConsentInstall result;
    // The end state of an earlier run may still be there until the new instance writes.
    const std::string stale = TextOf(ReadInstallProgress(exeDir));
    std::vector<std::string> argv{program};
    for (const std::string& word : ElevatedArguments(request)) argv.push_back(word);
    TConsentedEnd end;
    std::unique_ptr<TConsentedProcess> process = TConsentedProcess::Start(argv, end, result.Error);
    if (!process) {
        result.Outcome = end.NoOneToAsk ? TConsentInstall::Kind::NoOneToAsk
                         : end.Refused  ? TConsentInstall::Kind::Refused
                                        : TConsentInstall::Kind::NotStarted;
        if (end.NoOneToAsk) result.Error = InstalledForAllUsersMessage(appName);
        return result;
    }
    ConsentWait wait(*process, exeDir, progress, stale);
    wait.Start();
    wait.WaitFor();
    if (wait.Last) result.Status = wait.Last->Status;
    if (!wait.End) {
        result.Error = "the installing instance could not be waited for";
        return result;
    }
    if (wait.End->Refused) {
        result.Outcome = wait.End->NoOneToAsk ? TConsentInstall::Kind::NoOneToAsk
                                              : TConsentInstall::Kind::Refused;
        if (wait.End->NoOneToAsk) result.Error = InstalledForAllUsersMessage(appName);
        result.Status.clear();  // whatever is there, an earlier run wrote
        return result;
    }
    // Its last lines, even when they read like those an earlier run left.
    if (const auto last = ReadInstallProgress(exeDir)) result.Status = last->Status;
    if (!wait.End->Crashed && wait.End->Code == kInstalledStatus) {
        result.Outcome = TConsentInstall::Kind::Installed;
    } else {
        result.Outcome = TConsentInstall::Kind::NotInstalled;
        if (!wait.End->Crashed && wait.End->Code == kRefusedCommandStatus) {
            result.Error = "the installing instance refused its command line";
            result.Status.clear();  // it wrote none
        }
        else if (wait.End->Crashed)
            result.Error = "the installing instance crashed";
    }
    return result;
}

std::string RunRecoveryWithConsent(const std::string& program, const std::string& appName) {
    if (!CanAskForConsent()) return InstalledForAllUsersMessage(appName);
    TConsentedEnd end;
    std::string error;
    const std::unique_ptr<TConsentedProcess> process =
        TConsentedProcess::Start({program, kFinishUpgradeArgument}, end, error);
    if (!process)
        return end.NoOneToAsk ? InstalledForAllUsersMessage(appName)
               : end.Refused  ? kConsentRefusedMessage
                              : error;
    std::optional<TConsentedEnd> ended;
    // The prompt waits on whoever sits at the desktop; the start waits with it.
    while (!(ended = process->WaitUntil(std::chrono::steady_clock::now() + kProgressLook))) {
    }
    if (ended->NoOneToAsk) return InstalledForAllUsersMessage(appName);
    if (ended->Refused) return kConsentRefusedMessage;
    if (ended->Crashed || ended->Code != 0)
        return "the administrator's instance could not finish it either";
    return {};
}
