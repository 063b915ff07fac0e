// The start-up sequence: the release check under the wait window, then either the release
// dialog with its message loop or the managed application.
//
// Main thread; needs the application object (QApplication) to exist. Blocks until the
// dialog has closed or the application has been started.
#pragma once

class TManageCheck;

// Runs the sequence with the given release check, which the caller keeps alive for the rest
// of the process. Errors that escape are shown in the last-chance error box and nothing is
// started then. Returns the process's exit code: 0, or 1 after an error.
int RunStartup(TManageCheck& check);

// The sequence when no window can be shown (see DisplayProbe.h), run before any application
// object exists: one line on standard error, the settings, then the managed application as
// configured. No release is looked for, since none could be offered. Returns the exit code:
// 0 when the application was started, 1 otherwise. Errors go to standard error.
int RunWithoutDisplay();

// Shows an error that nothing else caught, in a message box, on the main thread.
void ShowLastChanceError(const char* text);
