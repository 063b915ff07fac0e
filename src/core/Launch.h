// Unit misc: starting the managed application.
#pragma once

#include <string>

// Starts the managed application as configured; never waits for it. True when it was
// started; false when the priority code says not to start it or the start failed.
bool LaunchManagedApplication();
// Starts a process from a command line (program first, shell-style quoting, no expansion)
// in a working folder with a priority code. 0 when created, -1 otherwise.
int StartProcess(const std::string& commandLine, const std::string& folder, int showMode,
                 int priority);
// Classification of the running system; -1 for every system the table does not know.
int WindowsKind();
