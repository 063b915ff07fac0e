// Self-replacement of the updater: a release delivers the updater's new executable and
// settings under other names into its folder, and once the updater has ended a detached
// shell script renames them over the old files and deletes itself.
#pragma once

#include <cstdint>
#include <string>

// Names in the updater's folder.
inline constexpr const char* NewExecutableName = "Renew_Warden.new";
inline constexpr const char* NewSettingsName = "Renew_Warden.config";
inline constexpr const char* ReplacementScriptName = "batch_update.sh";

// The script's text. It waits until the process updaterPid has ended (30 seconds at most),
// then, for each new file present, renames it over the old one, the executable made
// runnable with executableMode first; then it deletes itself. The names are relative to the
// script's working folder and quoted, so any byte but NUL may appear in them. Pure.
std::string SelfReplacementScript(const std::string& exeFileName, int64_t updaterPid,
                                  bool newExecutable, bool newSettings, unsigned executableMode);

// When asked (the last action list set Upgrade_Renew_Warden) and NewExecutableName or
// NewSettingsName lies in exeDir, writes ReplacementScriptName into exeDir and starts it with
// /bin/sh in exeDir, in its own session with no descriptors of the caller; exeFileName is the
// running updater's file name, updaterPid its process (above 0). Returns at once, true when the
// script was started; never waits for it. Blocks only to write the script. Main thread.
bool StartSelfReplacement(const std::string& exeDir, const std::string& exeFileName,
                          int64_t updaterPid, bool asked);
