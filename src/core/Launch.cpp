// Starting the managed application.
#include "core/Launch.h"
#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/CommandLine.h"
#include "platform/OsVersion.h"
#include "platform/Process.h"

namespace {

std::optional<TProcessPriority> PriorityFor(int code) {
    switch (code) {
        case 1:
            return TProcessPriority::Idle;
        case 2:
            return TProcessPriority::Normal;
        case 3:
            return TProcessPriority::High;
        case 4:
            return TProcessPriority::Realtime;
        case 5:
            return TProcessPriority::AboveNormal;
        case 6:
            return TProcessPriority::BelowNormal;
        default:
            return code > 0 ? std::optional(TProcessPriority::Normal) : std::nullopt;
    }
}

// The program path between double quotes; its own quotes and backslashes are escaped so
// that any folder name survives the split.
std::string Quoted(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int WindowsKind() {
    const auto version = QueryOsVersion();
    if (!version) return -1;
    const TOsVersion& v = *version;
    if (v.platformId == 1 && v.major == 4) {
        if (v.minor == 0) return 0;
        if (v.minor == 10) return v.servicePack.size() > 1 && v.servicePack[1] == 'A' ? 2 : 1;
        if (v.minor == 90) return 3;
        return -1;
    }
    if (v.platformId == 2) {
        if (v.major <= 4) return 4;
        if (v.major == 5 && v.minor == 0) return 5;
        if (v.major == 5 && v.minor == 1) return 6;
    }
    return -1;
}

int StartProcess(const std::string& commandLine, const std::string& folder, int /*showMode*/,
                 int priority) {
    const auto words = SplitCommandLine(commandLine);
    const auto priorityClass = PriorityFor(priority);
    if (!words || !priorityClass) return -1;
    return StartDetachedProcess(*words, folder, *priorityClass) ? 0 : -1;
}

bool LaunchManagedApplication() {
    TUpdaterState& state = UpdaterState;
    if (state.ProcessPriority <= 0) return false;

    // Only systems without the above- and below-normal classes (kinds 0 to 4) lose them.
    const int kind = WindowsKind();
    if (state.ProcessPriority > 4 && kind >= 0 && kind <= 4) state.ProcessPriority = 2;

    const std::string commandLine =
        Quoted(state.ExeDir + state.MainProgram) + " " + state.ProgramParameters;
    constexpr int ShowNormal = 5;
    return StartProcess(commandLine, state.ExeDir + state.MainDirectory, ShowNormal,
                        state.ProcessPriority) == 0;
}
