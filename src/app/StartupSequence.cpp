#include "app/StartupSequence.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "app/StartupWindows.h"
#include "core/Folders.h"
#include "core/Launch.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "platform/Thread.h"
#include "server/ReleaseCheck.h"
#include "upgrade/UpgradeLeftovers.h"

namespace {

constexpr const char* kUnexpectedError = "An unexpected error ended the program.";

// Ends when its delay has passed or when it is told to stop, whichever comes first. Its end
// handler runs on the main thread while the check waits there for the server.
class DelayTimer : public Thread {
  public:
    explicit DelayTimer(std::chrono::milliseconds delay)
        : deadline_(std::chrono::steady_clock::now() + delay) {}
    ~DelayTimer() override { WaitFor(); }
    bool Elapsed() const { return elapsed_.load(); }

  protected:
    void Execute() override { elapsed_.store(!SleepUntilTerminated(deadline_)); }

  private:
    const std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> elapsed_{false};
};

// The release check, with the wait window shown once it has taken longer than `delay`. The
// window then stays until the sequence frees it.
bool CheckWithDelayedWaitWindow(TManageCheck& check, StartupWindows& windows,
                                std::chrono::milliseconds delay) {
    bool checking = true;
    DelayTimer timer(delay);
    timer.OnTerminate = [&] {
        if (checking && timer.Elapsed() && windows.Open()) windows.ShowWaitWindow();
    };
    // Stops the timer however the check ends; its end handler then does nothing.
    struct StopTimer {
        ~StopTimer() {
            checking = false;
            timer.Terminate();
            timer.WaitFor();
        }
        bool& checking;
        DelayTimer& timer;
    } const stop{checking, timer};
    timer.Start();
    return check.IsNewReleaseAvailable();
}

// Frees the wait window when the sequence ends, also when an error escapes.
struct WaitWindowRelease {
    ~WaitWindowRelease() { windows.FreeWaitWindow(); }
    StartupWindows& windows;
};

void ReportUnexpected(StartupWindows& windows) {
    try {
        throw;
    } catch (const std::exception& error) {
        windows.ShowMessage(kLastChanceCaption, error.what());
    } catch (...) {
        windows.ShowMessage(kLastChanceCaption, kUnexpectedError);
    }
}

}  // namespace

int RunWithoutDisplay() {
    try {
        std::fprintf(stderr,
                     "%s: no usable display; starting the application without looking for a "
                     "new release\n",
                     ExeFileName().c_str());
        UpdaterState.ExeDir = ExeFolder();
        std::string missingFile;
        if (!ReadApplicationSettings(&missingFile)) {
            WriteMessageToStandardError("Error", MissingSettingsMessage(missingFile));
            return 1;
        }
        return LaunchManagedApplication() ? 0 : 1;
    } catch (const std::exception& error) {
        WriteMessageToStandardError(kLastChanceCaption, error.what());
    } catch (...) {
        WriteMessageToStandardError(kLastChanceCaption, kUnexpectedError);
    }
    return 1;
}

int RunStartup(TManageCheck& check, StartupWindows& windows,
               std::chrono::milliseconds waitWindowDelay) {
    try {
        const WaitWindowRelease release{windows};
        // An upgrade an earlier run left unfinished is finished first; its code comes with the
        // windows', so the few looks at the disk decide whether to load it at all.
        if (UpgradeLeftoversPresent(ExeFolder()) && !windows.FinishInterruptedUpgrade()) return 0;
        const bool newer = CheckWithDelayedWaitWindow(check, windows, waitWindowDelay);
        if (!check.RefusedReply.empty())
            windows.NoteInUpgradeLog("Release check", "no release: " + check.RefusedReply);
        // Without windows a newer release cannot be offered; the application starts instead.
        if (newer && windows.Open()) {
            windows.HideWaitWindow();
            windows.RunReleaseDialog();
        } else {
            if (!check.MissingSettingsFile.empty())
                windows.ShowMessage("Error", MissingSettingsMessage(check.MissingSettingsFile));
            if (UpdaterState.InternetSession) UpdaterState.InternetSession->Close();
            LaunchManagedApplication();
        }
        return 0;
    } catch (...) {
        ReportUnexpected(windows);
    }
    return 1;
}
