// The updater's own files and folders in its installation folder: its executable, settings,
// log, lock, staging and backup folders, the list of installed files and the record of a
// pending replacement. A release never replaces them and the action list never removes them;
// the updater's new files arrive under other names (SelfReplacement.h). Pure.
#pragma once

#include <string>

#include "installation/ReleasePathRules.h"

// For the updater whose executable is `updaterFileName` (the settings and the log are named
// after it, their last extension replaced).
UpdaterFiles UpdaterOwnFiles(const std::string& updaterFileName);
