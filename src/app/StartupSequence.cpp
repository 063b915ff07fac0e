#include "app/StartupSequence.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "app/StartupWindows.h"
#include "core/Folders.h"
#include "core/Launch.h"
#include "core/Settings.h"
#include "core/StartWatch.h"
#include "core/UpdaterState.h"
#include "core/UpgradeLogFile.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "updateclient/ReleaseCheck.h"
#include "updateclient/UpdateProtocol.h"
#include "upgrade/ElevatedInstallation.h"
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

// What a user needs to learn why a start only started the application: one line in the log
// and one on standard error, no window, since the application starts all the same.
void NoteWithoutWindow(const std::string& heading, const std::string& note) {
    LogOutsideUpgrade(UpgradeLogPath(UpdaterState.ExeDir), heading, note);
    std::fprintf(stderr, "%s: %s: %s\n", ExeFileName().c_str(), heading.c_str(),
                 WithoutUserInfo(OneLogLine(note)).c_str());
}

void NoteCheckProblems(const TManageCheck& check) {
    if (check.SettingsFault.kind == TSettingsFault::Kind::ConfigurationUnusable)
        NoteWithoutWindow("Settings", check.SettingsFault.message);
    // A refusal the kept verdict repeated was noted when the verdict was made: each start
    // outside a rollout's share would otherwise rewrite the log.
    if (!check.Problem.empty() && !check.ShareFromKeptVerdict)
        NoteWithoutWindow("Release check", check.Problem);
    // A server that offers an older release without the publisher's withdrawal is noted for
    // support, in the log only: the start goes on as ever.
    if (!check.OlderRefused.empty())
        LogOutsideUpgrade(UpgradeLogPath(UpdaterState.ExeDir), "Release check",
                          "the offered " + UpdaterState.ReleaseVersion + " is older than " +
                              UpdaterState.InstalledVersion + " and not taken: " +
                              check.OlderRefused);
}

// Starts the managed application; a program that cannot be started is named in a message.
// The exit code: 0, or 1 when it failed.
int Launch(StartupWindows& windows) {
    const TLaunchResult launch = LaunchManagedApplication();
    if (launch.outcome != TLaunchResult::Outcome::Failed) return 0;
    windows.ShowMessage("Error", launch.why);
    return 1;
}

// The rollout share of a newer release is checked with the publisher's signature code, which
// comes with the windows: the module is loaded only once a server names a newer release, and
// a start that offers none loads nothing.
void CheckRolloutShareWith(TManageCheck& check, StartupWindows& windows) {
    if (check.RolloutShareOf) return;
    check.RolloutShareOf = [&windows](const std::string& signature, const std::string& appName,
                                      const std::string& version, const std::string& channel,
                                      const std::string& keySetting) {
        return windows.ReleaseRolloutShare(signature, appName, version, channel, keySetting);
    };
}

void PrintLine(const std::string& text) { std::printf("%s\n", text.c_str()); }

}  // namespace

StartupArguments ParseStartupArguments(const std::vector<std::string>& arguments) {
    StartupArguments parsed;
    if (arguments.size() > 1 && arguments[1] == kCheckArgument) {
        parsed.checkOnly = true;
        return parsed;
    }
    if (arguments.size() > 1 && arguments[1] == kRestorePreviousArgument) {
        parsed.restorePrevious = true;
        return parsed;
    }
    if (arguments.size() > 1 && arguments[1] == kInstallReleaseArgument) {
        parsed.installRelease = true;
        parsed.passOn.assign(arguments.begin() + 2, arguments.end());
        return parsed;
    }
    if (arguments.size() == 2 && arguments[1] == kFinishUpgradeArgument) {
        parsed.finishUpgrade = true;
        return parsed;
    }
    if (arguments.size() > 1) parsed.passOn.assign(arguments.begin() + 1, arguments.end());
    return parsed;
}

int RunWithoutDisplay() {
    try {
        std::fprintf(stderr,
                     "%s: no usable display; starting the application without looking for a "
                     "new release\n",
                     ExeFileName().c_str());
        UpdaterState.ExeDir = ExeFolder();
        TSettingsFault fault;
        if (!ReadApplicationSettings(&fault)) {
            WriteMessageToStandardError("Error", fault.message);
            return 1;
        }
        const TLaunchResult launch = LaunchManagedApplication();
        if (launch.outcome == TLaunchResult::Outcome::Failed)
            WriteMessageToStandardError("Error", launch.why);
        FinishStartWatch();
        return launch.Started() ? 0 : 1;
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
        // A version whose first launch failed is offered for return before anything else;
        // the look costs one stat when there is none.
        const std::string exeDir = check.InstallationFolder();
        if (FileExists(exeDir + kFailedStartName)) windows.OfferReturnAfterFailedStart(exeDir);
        if (!check.WithdrawalFault)
            check.WithdrawalFault = [&windows](const std::string& list,
                                               const std::string& signature) {
                return windows.WithdrawalFault(list, signature);
            };
        CheckRolloutShareWith(check, windows);
        const bool newer = CheckWithDelayedWaitWindow(check, windows, waitWindowDelay);
        NoteCheckProblems(check);
        // Without windows a newer release cannot be offered; the application starts instead.
        if (newer && windows.Open()) {
            windows.HideWaitWindow();
            windows.RunReleaseDialog();
            FinishStartWatch();
            return 0;
        }
        using Kind = TSettingsFault::Kind;
        if (check.SettingsFault.kind == Kind::SettingsMissing ||
            check.SettingsFault.kind == Kind::SettingsUnusable) {
            windows.ShowMessage("Error", check.SettingsFault.message);
            return 1;
        }
        if (UpdaterState.InternetSession) UpdaterState.InternetSession->Close();
        const int launched = Launch(windows);
        FinishStartWatch();
        return launched;
    } catch (...) {
        ReportUnexpected(windows);
    }
    return 1;
}

int RunRestorePrevious(StartupWindows& windows) {
    try {
        std::string message;
        const bool done = windows.ReturnToPreviousVersion(message);
        std::fprintf(done ? stdout : stderr, "%s\n", message.c_str());
        return done ? 0 : 1;
    } catch (const std::exception& error) {
        WriteMessageToStandardError(kLastChanceCaption, error.what());
    } catch (...) {
        WriteMessageToStandardError(kLastChanceCaption, kUnexpectedError);
    }
    return 1;
}

int RunCheckOnly(TManageCheck& check, StartupWindows& windows) {
    try {
        CheckRolloutShareWith(check, windows);
        if (UpgradeLeftoversPresent(ExeFolder()))
            PrintLine(
                "An upgrade that an earlier run left unfinished is finished at the next start.");
        const bool newer = check.IsNewReleaseAvailable();
        const TUpdaterState& state = UpdaterState;
        PrintLine("Settings: " + state.ExeDir + ExeFileNameWithExtension(".ini"));
        if (check.SettingsFault.kind != TSettingsFault::Kind::None) {
            PrintLine(check.SettingsFault.message);
            return 1;
        }
        if (!state.CheckRelease) {
            PrintLine(
                "Checking is off (check_release=0): the application is started without "
                "asking a server.");
            return 0;
        }
        PrintLine("Installed version: " + state.InstalledVersion + " (key " + state.VersionKey +
                  " in [RenewWarden] of " + state.ExeDir + state.ConfigFileName + ")");
        for (const std::string& asked : check.Asked) PrintLine("Asked " + WithoutUserInfo(asked));
        if (!check.Problem.empty()) {
            PrintLine("No release: " + WithoutUserInfo(check.Problem));
            return 1;
        }
        PrintLine("Offered version: " + state.ReleaseVersion + " of " +
                  OneLogLine(state.ReleaseDate) + ", by " + WithoutUserInfo(state.ActiveServer));
        if (IsNewerRelease(state.InstalledVersion, state.ReleaseVersion))
            PrintLine("It is older: a start takes it only when the publisher's signed action "
                      "list withdraws " + state.InstalledVersion + ".");
        else if (!check.Declined.empty())
            PrintLine("It is no newer than " + check.Declined +
                      ", which this installation returned from: a start starts the application.");
        else
            PrintLine(newer ? "It is newer: a start offers it in the \"Release available\" dialog."
                            : "It is not newer: a start starts the application.");
        return 0;
    } catch (const std::exception& error) {
        WriteMessageToStandardError(kLastChanceCaption, error.what());
    } catch (...) {
        WriteMessageToStandardError(kLastChanceCaption, kUnexpectedError);
    }
    return 1;
}
