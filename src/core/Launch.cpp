// Starting the managed application.
#include "core/Launch.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/CommandLine.h"
#include "platform/FileEntries.h"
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

TLaunchResult LaunchManagedApplication() {
    TUpdaterState& state = UpdaterState;
    using Outcome = TLaunchResult::Outcome;
    if (state.ProcessPriority <= 0) return {Outcome::NotWanted, {}};

    // Only systems without the above- and below-normal classes (kinds 0 to 4) lose them.
    const int kind = WindowsKind();
    if (state.ProcessPriority > 4 && kind >= 0 && kind <= 4) state.ProcessPriority = 2;

    const auto failed = [](std::string why) {
        return TLaunchResult{Outcome::Failed, std::move(why)};
    };
    const std::string program = state.ExeDir + state.MainProgram;
    const std::string folder = state.ExeDir + state.MainDirectory;
    const std::string named = " named by main_program in " + ExeFileNameWithExtension(".ini");
    if (state.MainProgram.empty())
        return failed("No program to start: main_program in " + ExeFileNameWithExtension(".ini") +
                      " is empty.");
    const std::optional<TEntryStatus> status = FollowedEntryStatus(program);
    if (!status) return failed("The program: " + program + named + " does not exist.");
    if (status->kind == TEntryKind::Folder)
        return failed("The program: " + program + named + " is a folder, not a program.");
    if (status->kind != TEntryKind::File)
        return failed("The program: " + program + named + " is not a program.");
    const std::optional<TEntryStatus> folderStatus = FollowedEntryStatus(folder);
    if (!folderStatus || folderStatus->kind != TEntryKind::Folder)
        return failed("The working folder: " + folder + " named by main_directory in " +
                      ExeFileNameWithExtension(".ini") + " is not a folder.");

    const auto words = SplitCommandLine(Quoted(program) + " " + state.ProgramParameters);
    if (!words)
        return failed("The parameters program_parameters in " + ExeFileNameWithExtension(".ini") +
                      " leave a quote open or end in a lone backslash.");
    std::vector<std::string> argv = *words;
    argv.insert(argv.end(), state.PassedArguments.begin(), state.PassedArguments.end());
    const auto priority = PriorityFor(state.ProcessPriority);
    if (StartDetachedProcess(argv, folder, *priority)) return {Outcome::Started, {}};
    const int error = errno;
    return failed("The program: " + program + named +
                  " cannot be started: " + std::generic_category().message(error) + ".");
}
