// The start-up sequence: the release check, then either the release dialog with its message
// loop or the managed application. No window is made unless one is needed: the wait window
// only when the check has not answered within a short delay, the release dialog for a newer
// release, message boxes for errors.
//
// Main thread. Blocks until the dialog has closed or the application has been started.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class StartupWindows;
class TManageCheck;

// How long the release check may take before the wait window shows: a check that answers
// sooner shows nothing, since a window that is there only for a moment is a flicker.
inline constexpr std::chrono::milliseconds kWaitWindowDelay{500};

// The one argument the updater reads for itself, as its first: print what the release check
// finds and end, without windows and without starting the application.
inline constexpr const char* kCheckArgument = "--check";
// The other: return the installation to the version its last upgrade replaced, and end.
inline constexpr const char* kRestorePreviousArgument = "--restore-previous";

// What the command line asks: the check alone, or a start that passes every argument after
// the program's name on to the application (a shortcut's files, say).
struct StartupArguments {
    bool checkOnly = false;
    bool restorePrevious = false;
    // The commands of an instance started with the administrator's consent
    // (upgrade/ElevatedInstallation.h): install a release the user's instance downloaded and
    // checked, or finish an installation such an instance left unfinished.
    bool installRelease = false;
    bool finishUpgrade = false;
    // The application's arguments; for installRelease, the words after the command.
    std::vector<std::string> passOn;
};
// `arguments` as CommandArguments gives them, the program's name first.
StartupArguments ParseStartupArguments(const std::vector<std::string>& arguments);

// Runs the sequence with the given release check, which the caller keeps alive for the rest
// of the process, and the windows it may need. Errors that escape are shown in the
// last-chance error box and nothing is started then. When no window can be shown, a newer
// release cannot be offered: the managed application is started instead. A release check
// that found nothing, or a configuration file it could not use, is noted in one line in the
// upgrade log and on standard error. Settings that cannot be read and an application that
// cannot be started are told in a message box (on standard error without a display).
// Returns the process's exit code: 0, or 1 when the settings could not be read, the
// application could not be started or an error escaped.
int RunStartup(TManageCheck& check, StartupWindows& windows,
               std::chrono::milliseconds waitWindowDelay = kWaitWindowDelay);

// The sequence when the environment names no display (DisplayChoice.h): one line on
// standard error, the settings, then the managed application as configured. No release is
// looked for, since none could be offered. Returns the exit code: 0 when the application
// was started, 1 otherwise. Errors go to standard error.
int RunWithoutDisplay();

// The release check alone, for "--check": prints on standard output the settings file, the
// installed version, each server asked and what it answered, and the release offered or why
// there is none. Shows no window, starts nothing and finishes no interrupted upgrade (it says
// that one waits); `windows` only check a newer release's rollout share, as at a start.
// Returns 0 when a server named a release (newer or not) or checking is off, 1 otherwise.
int RunCheckOnly(TManageCheck& check, StartupWindows& windows);

// "--restore-previous": returns the installation to its restore point, with no window and
// nothing started, and prints what was done on standard output or why nothing was on
// standard error. Returns 0 when done, 1 when there is no restore point, it is damaged or
// the restore failed.
int RunRestorePrevious(StartupWindows& windows);

