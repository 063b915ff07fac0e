// The script that puts an updater's new files in place once the updater has ended, in the
// system's own script language: a shell script run by /bin/sh on Linux, a batch file run by
// cmd.exe on Windows. Pure, but for the command that runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The script's file name.
extern const char* const ReplacementScriptName;

// What the script does, every name relative to the folder it runs in.
struct TReplacementPlan {
    std::int64_t waitForPid = 0;  // the process whose end it waits for (30 seconds at most)
    std::string newExecutable;    // renamed over `executable`; empty when there is none
    std::string executable;
    unsigned executableMode = 0755;  // the new executable's permission bits, where there are
    std::string newSettings;         // renamed over `settings`; empty when there is none
    std::string settings;
    std::vector<std::string> removeAfter;  // deleted after the renames, before the script itself
    // Deleted only when every rename succeeded: while it stays, the next start tries again.
    // On a failure a line goes to the log `logFile` instead (never through a link).
    std::string pendingRecord;
    std::string logFile;
};

// The script's text. Each new file replaces the old one by a rename, so the old one stays
// whole until the new one is in place; names are quoted, so any character a file name may
// hold is taken literally. The script deletes itself last.
std::string ReplacementScriptText(const TReplacementPlan& plan);

// The command that runs the script at scriptPath; it runs in the script's folder.
std::vector<std::string> ReplacementScriptCommand(const std::string& scriptPath);
