#include "upgrade/SelfReplacement.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace {

// The updater's settings file: its own name with the last extension replaced by ".ini".
std::string SettingsFileNameFor(const std::string& exeFileName) {
    const size_t dot = exeFileName.find_last_of('.');
    return (dot == std::string::npos ? exeFileName : exeFileName.substr(0, dot)) + ".ini";
}

// The running executable's permission bits, with its owner's execute bit, so the new file
// runs as the old one did; set-id bits are not handed to downloaded code.
unsigned ExecutableModeOf(const std::string& path) {
    const std::optional<TEntryStatus> status = FollowedEntryStatus(path);
    if (!status) return 0755;
    return (status->permissions & 0777) | 0100;
}

// Writes the script as a new file owned by us; a file or link of that name is removed first,
// so nothing that was planted there is followed.
bool WriteScript(const std::string& path, const std::string& text) {
    if (!RemoveFileEntry(path) && errno != ENOENT) return false;
    return CreateNewFile(path, text);
}

// What identifies a new file as the one the upgrade installed: its size and change time.
std::string Fingerprint(const std::string& path) {
    const std::optional<TEntryStatus> status = EntryStatus(path);
    if (!status || status->kind != TEntryKind::File) return "-";
    const std::int64_t modified = status->modifiedNanoseconds;
    return std::to_string(status->size) + " " + std::to_string(modified / 1000000000) + "." +
           std::to_string(modified % 1000000000);
}

std::string Fingerprints(const std::string& dir) {
    return Fingerprint(dir + NewExecutableName) + "\n" + Fingerprint(dir + NewSettingsName) + "\n";
}

// The updater's log, where the script notes a rename that failed.
std::string LogFileNameFor(const std::string& exeFileName) {
    const size_t dot = exeFileName.find_last_of('.');
    return (dot == std::string::npos ? exeFileName : exeFileName.substr(0, dot)) + ".log";
}

}  // namespace

std::string SelfReplacementScript(const std::string& exeFileName, int64_t updaterPid,
                                  bool newExecutable, bool newSettings, unsigned executableMode) {
    TReplacementPlan plan;
    plan.waitForPid = updaterPid;
    if (newExecutable) plan.newExecutable = NewExecutableName;
    plan.executable = exeFileName;
    plan.executableMode = executableMode;
    if (newSettings) plan.newSettings = NewSettingsName;
    plan.settings = SettingsFileNameFor(exeFileName);
    plan.pendingRecord = PendingReplacementName;
    plan.logFile = LogFileNameFor(exeFileName);
    return ReplacementScriptText(plan);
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
    if (!StartDetachedProcess(ReplacementScriptCommand(script), dir, TProcessPriority::Normal)) {
        // Nothing runs it: leave the new files for a later close, but no stale script.
        RemoveFileEntry(script);
        return false;
    }
    return true;
}

std::string PendingReplacementRecord(const std::string& exeDir) {
    if (!FileExists(exeDir + NewExecutableName) && !FileExists(exeDir + NewSettingsName))
        return {};
    return Fingerprints(exeDir);
}

bool MarkReplacementPending(const std::string& exeDir) {
    const std::string record = PendingReplacementRecord(exeDir);
    if (record.empty()) return false;
    const std::string path = exeDir + PendingReplacementName;
    if (!WriteScript(path, record)) return false;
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
        if (RemoveFileEntry(script)) return "removed a finished " + std::string(ReplacementScriptName);
        return {};
    }
    // One line for each new file: a file the script renamed already is gone, one that changed
    // since its installation is not ours to put in place.
    const std::size_t lineEnd = recorded.find('\n');
    const std::string lines[] = {recorded.substr(0, lineEnd),
                                 lineEnd == std::string::npos ? std::string()
                                                              : recorded.substr(lineEnd + 1)};
    struct NewFile {
        const char* name;
        std::string target;
        const char* done;
    };
    const NewFile files[] = {
        {NewExecutableName, exeFileName, "new executable in place"},
        {NewSettingsName, SettingsFileNameFor(exeFileName), "new settings in place"},
    };
    std::string done;
    bool failed = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string from = exeDir + files[i].name;
        const std::string now = Fingerprint(from);
        if (now == "-") continue;
        std::string expected = lines[i];
        if (!expected.empty() && expected.back() == '\n') expected.pop_back();
        if (now != expected) {
            done += std::string("; ") + files[i].name +
                    " changed since its installation and was not put in place";
            continue;
        }
        const std::string to = exeDir + files[i].target;
        if (i == 0) SetPermissions(from, ExecutableModeOf(to) & 07777);
        if (MoveReplacing(from, to)) {
            done += std::string("; ") + files[i].done;
        } else {
            done += std::string("; cannot put ") + files[i].name + " in place (" +
                    std::strerror(errno) + "), the next start tries again";
            failed = true;
        }
    }
    SyncFolder(exeDir);
    if (!failed) RemoveFileEntry(marker);
    RemoveFileEntry(script);
    return (failed ? "the replacement of the updater is still pending"
                   : "completed the replacement of the updater") +
           done;
}
