// The start-up sequence: the release check, then either the release dialog with its message
// loop or the managed application. No window is made unless one is needed: the wait window
// only when the check has not answered within a short delay, the release dialog for a newer
// release, message boxes for errors.
//
// Main thread. Blocks until the dialog has closed or the application has been started.
#pragma once

#include <chrono>

class StartupWindows;
class TManageCheck;

// How long the release check may take before the wait window shows: a check that answers
// sooner shows nothing, since a window that is there only for a moment is a flicker.
inline constexpr std::chrono::milliseconds kWaitWindowDelay{500};

// Runs the sequence with the given release check, which the caller keeps alive for the rest
// of the process, and the windows it may need. Errors that escape are shown in the
// last-chance error box and nothing is started then. When no window can be shown, a newer
// release cannot be offered: the managed application is started instead. Returns the
// process's exit code: 0, or 1 after an error.
int RunStartup(TManageCheck& check, StartupWindows& windows,
               std::chrono::milliseconds waitWindowDelay = kWaitWindowDelay);

// The sequence when the environment names no display (DisplayChoice.h): one line on
// standard error, the settings, then the managed application as configured. No release is
// looked for, since none could be offered. Returns the exit code: 0 when the application
// was started, 1 otherwise. Errors go to standard error.
int RunWithoutDisplay();
