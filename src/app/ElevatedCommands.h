// The commands of an instance started with the administrator's consent, with no window
// (upgrade/ElevatedInstallation.h): what they did goes to standard output, why nothing was
// to standard error.
//
// Main thread; blocks until the command has ended.
#pragma once

#include <string>
#include <vector>

class StartupWindows;

// "--install-release": installs the release `words` name for all users. Returns the
// instance's status: 0 installed, 1 not installed, 2 a command line it refuses.
int RunInstallRelease(StartupWindows& windows, const std::vector<std::string>& words);

// "--finish-upgrade": the start-up recovery alone. Returns 0 when the installation is whole,
// 1 otherwise.
int RunFinishUpgrade(StartupWindows& windows);
