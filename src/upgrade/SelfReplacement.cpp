#include "upgrade/SelfReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/DurableFiles.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// The updater's settings file: its own name with the last extension replaced by ".ini".
std::string SettingsFileNameFor(const std::string& exeFileName) {
    const size_t dot = exeFileName.find_last_of('.');
    return (dot == std::string::npos ? exeFileName : exeFileName.substr(0, dot)) + ".ini";
}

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

// The running executable's permission bits, with its owner's execute bit, so the new file
// runs as the old one did; set-id bits are not handed to downloaded code.
unsigned ExecutableModeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0755;
    return (info.st_mode & 0777) | S_IXUSR;
}

// Writes the script as a new file owned by us; a file or link of that name is removed first,
// so nothing that was planted there is followed.
bool WriteScript(const std::string& path, const std::string& text) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, text);
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

// What identifies a new file as the one the upgrade installed: its size and change time.
std::string Fingerprint(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "-";
    return std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

std::string Fingerprints(const std::string& dir) {
    return Fingerprint(dir + NewExecutableName) + "\n" + Fingerprint(dir + NewSettingsName) + "\n";
}

}  // namespace

std::string SelfReplacementScript(const std::string& exeFileName, int64_t updaterPid,
                                  bool newExecutable, bool newSettings, unsigned executableMode) {
    // Up to 300 tenths of a second: long enough for any orderly exit, bounded so that an
    // updater that hangs cannot keep the script alive.
    std::string script =
        "#!/bin/sh\n"
        "# Swaps in the updater's new files once the updater has ended, then removes itself.\n"
        "exec </dev/null >/dev/null 2>&1\n"
        "waited=0\n"
        "while kill -0 " +
        std::to_string(updaterPid) +
        " 2>/dev/null && [ \"$waited\" -lt 300 ]; do\n"
        "    sleep 0.1\n"
        "    waited=$((waited + 1))\n"
        "done\n";
    // rename(2) over the old file: the old one stays whole until the new one is in place.
    // "--" ends the options, so a name that begins with "-" stays a name.
    const std::string exe = ShellQuoted(exeFileName);
    if (newExecutable) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", executableMode & 07777);
        const std::string newExe = ShellQuoted(NewExecutableName);
        script += "chmod " + std::string(mode) + " -- " + newExe + " && mv -f -T -- " + newExe +
                  " " + exe + "\n";
    }
    if (newSettings) {
        script += "mv -f -T -- " + ShellQuoted(NewSettingsName) + " " +
                  ShellQuoted(SettingsFileNameFor(exeFileName)) + "\n";
    }
    script += "rm -f -- " + ShellQuoted(PendingReplacementName) + " " +
              ShellQuoted(ReplacementScriptName) + "\n";
    return script;
}

bool StartSelfReplacement(const std::string& exeDir, const std::string& exeFileName,
                          int64_t updaterPid, bool asked) {
    // A pid of 0 or below names a process group to kill(1): the wait would never end early.
    if (!asked || exeDir.empty() || updaterPid <= 0) return false;
    const std::string dir = exeDir.back() == '/' ? exeDir : exeDir + "/";
    const bool newExecutable = FileExists(dir + NewExecutableName);
    const bool newSettings = FileExists(dir + NewSettingsName);
    if (!newExecutable && !newSettings) return false;

    const std::string script = dir + ReplacementScriptName;
    const std::string text = SelfReplacementScript(
        exeFileName, updaterPid, newExecutable, newSettings, ExecutableModeOf(dir + exeFileName));
    if (!WriteScript(script, text)) return false;
    if (!StartDetachedProcess({"/bin/sh", script}, dir, TProcessPriority::Normal)) {
        // Nothing runs it: leave the new files for a later close, but no stale script.
        ::unlink(script.c_str());
        return false;
    }
    return true;
}

bool MarkReplacementPending(const std::string& exeDir) {
    if (!FileExists(exeDir + NewExecutableName) && !FileExists(exeDir + NewSettingsName))
        return false;
    const std::string path = exeDir + PendingReplacementName;
    if (!WriteScript(path, Fingerprints(exeDir))) return false;
    return SyncFile(path) && SyncFolder(exeDir);
}

std::string CompletePendingReplacement(const std::string& exeDir, const std::string& exeFileName) {
    const std::string marker = exeDir + PendingReplacementName;
    const std::string script = exeDir + ReplacementScriptName;
    std::string recorded;
    try {
        recorded = ReadFileBytes(marker);
    } catch (const std::exception&) {
        // No replacement waits: a script still here has done its work or never ran.
        if (::unlink(script.c_str()) == 0) return "removed a finished " + std::string(ReplacementScriptName);
        return {};
    }
    std::string done;
    if (recorded == Fingerprints(exeDir)) {
        const std::string exe = exeDir + exeFileName;
        if (FileExists(exeDir + NewExecutableName)) {
            ::chmod((exeDir + NewExecutableName).c_str(), ExecutableModeOf(exe) & 07777);
            if (MoveReplacing(exeDir + NewExecutableName, exe)) done += "; new executable in place";
        }
        if (FileExists(exeDir + NewSettingsName) &&
            MoveReplacing(exeDir + NewSettingsName, exeDir + SettingsFileNameFor(exeFileName)))
            done += "; new settings in place";
        SyncFolder(exeDir);
    } else {
        done += "; the new files changed since their installation and were not put in place";
    }
    ::unlink(marker.c_str());
    ::unlink(script.c_str());
    return "completed the replacement of the updater" + done;
}
