// Self-replacement of the updater: a release delivers the updater's new executable and
// settings under other names into its folder, and once the updater has ended a detached
// script (ReplacementScript.h: a shell script on Linux, batch_update.bat on Windows) renames
// them over the old files and deletes itself.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ReplacementScript.h"

// Names in the updater's folder.
inline constexpr const char* NewExecutableName = "Renew_Warden.new";
inline constexpr const char* NewSettingsName = "Renew_Warden.config";
// Written when an upgrade that delivered new files of the updater commits; it names the
// files as they were installed, and is removed once they are in place.
inline constexpr const char* PendingReplacementName = ".renew-warden-replace";

// The script's text. It waits until the process updaterPid has ended (30 seconds at most),
// then, for each new file present, renames it over the old one, the executable made
// runnable with executableMode first; then it deletes PendingReplacementName, but only when
// every rename succeeded (otherwise it notes the failure in the upgrade log logFileName, so
// the next start tries again), and itself. The names are relative to the
// script's working folder and quoted, so any byte but NUL may appear in them. Pure.
std::string SelfReplacementScript(const std::string& exeFileName, int64_t updaterPid,
                                  bool newExecutable, bool newSettings, unsigned executableMode);

// When asked (the last action list set Upgrade_Renew_Warden) and NewExecutableName or
// NewSettingsName lies in exeDir, writes ReplacementScriptName into exeDir and starts it
// (ReplacementScriptCommand) in exeDir, in its own session with no descriptors of the caller; exeFileName is the
// running updater's file name, updaterPid its process (above 0). Returns at once, true when the
// script was started; never waits for it. Blocks only to write the script. Main thread.
bool StartSelfReplacement(const std::string& exeDir, const std::string& exeFileName,
                          int64_t updaterPid, bool asked);

// The text of PendingReplacementName for the new files now in exeDir: what identifies each
// as the one installed. Empty when neither new file is there. The upgrade writes it with its
// commit (TInstallTransaction::WriteAtCommit).
std::string PendingReplacementRecord(const std::string& exeDir);

// Writes PendingReplacementRecord at once, flushed to the disk. False when there is nothing
// to replace or the record cannot be written.
bool MarkReplacementPending(const std::string& exeDir);

// At start: when a replacement was recorded, renames each new file that is still the
// installed one over the updater's executable or settings now (the running program keeps
// its own copy); a recorded file that is gone was put in place already. The record stays
// while a rename fails, so the next start tries again; otherwise it goes, with a script left
// behind. Without a record only a leftover script goes. Returns what it did (a failed
// rename with its reason), empty when nothing.
std::string CompletePendingReplacement(const std::string& exeDir, const std::string& exeFileName);
