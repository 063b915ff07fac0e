#include "platform/ReplacementScript.h"

#include <cstdio>

const char* const ReplacementScriptName = "batch_update.sh";

namespace {

// A word the shell takes literally: single quotes, a single quote spelt '\''.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::string ReplacementScriptText(const TReplacementPlan& plan) {
    // Up to 300 tenths of a second: long enough for any orderly exit, bounded so that an
    // updater that hangs cannot keep the script alive.
    std::string script =
        "#!/bin/sh\n"
        "# Swaps in the updater's new files once the updater has ended, then removes itself.\n"
        "exec </dev/null >/dev/null 2>&1\n"
        "waited=0\n"
        "while kill -0 " +
        std::to_string(plan.waitForPid) +
        " 2>/dev/null && [ \"$waited\" -lt 300 ]; do\n"
        "    sleep 0.1\n"
        "    waited=$((waited + 1))\n"
        "done\n";
    // rename(2) over the old file: the old one stays whole until the new one is in place.
    // "--" ends the options, so a name that begins with "-" stays a name.
    script += "moved=1\n";
    if (!plan.newExecutable.empty()) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", plan.executableMode & 07777);
        const std::string newExe = ShellQuoted(plan.newExecutable);
        script += "chmod " + std::string(mode) + " -- " + newExe + " && mv -f -T -- " + newExe +
                  " " + ShellQuoted(plan.executable) + " || moved=0\n";
    }
    if (!plan.newSettings.empty()) {
        script += "mv -f -T -- " + ShellQuoted(plan.newSettings) + " " +
                  ShellQuoted(plan.settings) + " || moved=0\n";
    }
    if (!plan.pendingRecord.empty()) {
        const std::string log = ShellQuoted(plan.logFile);
        // The record stays for the next start; the log says why the old updater still runs.
        script += "if [ \"$moved\" = 1 ]; then\n"
                  "    rm -f -- " + ShellQuoted(plan.pendingRecord) + "\n";
        if (!plan.logFile.empty())
            script += "elif [ -f " + log + " ] && [ ! -h " + log + " ]; then\n"
                      "    printf '== %s  Replacement of the updater\\n   - the new files could "
                      "not be put in place; the next start tries again\\n' \"$(date "
                      "'+%Y-%m-%d %H:%M:%S')\" >>" + log + "\n";
        script += "fi\n";
    }
    script += "rm -f --";
    for (const std::string& name : plan.removeAfter) script += " " + ShellQuoted(name);
    return script + " " + ShellQuoted(ReplacementScriptName) + "\n";
}

std::vector<std::string> ReplacementScriptCommand(const std::string& scriptPath) {
    return {"/bin/sh", scriptPath};
}
