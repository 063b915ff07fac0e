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
#include "platform/Process.h"

namespace {

// The priority code of the settings (1 to 6; any other positive code is normal).
TProcessPriority PriorityFor(int code) {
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
            return TProcessPriority::Normal;
    }
}

}  // namespace

TLaunchResult LaunchManagedApplication() {
    TUpdaterState& state = UpdaterState;
    using Outcome = TLaunchResult::Outcome;
    if (state.ProcessPriority <= 0) return {Outcome::NotWanted, {}};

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

    // The configured parameters are a command line's tail and are split as one; the program
    // and the updater's own arguments are already words and go on as they are.
    const auto parameters = SplitCommandLine(state.ProgramParameters);
    if (!parameters)
        return failed("The parameters program_parameters in " + ExeFileNameWithExtension(".ini") +
                      " leave a quote open or end in a lone backslash.");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), parameters->begin(), parameters->end());
    argv.insert(argv.end(), state.PassedArguments.begin(), state.PassedArguments.end());
    if (StartDetachedProcess(argv, folder, PriorityFor(state.ProcessPriority)))
        return {Outcome::Started, {}};
    const int error = errno;
    return failed("The program: " + program + named +
                  " cannot be started: " + std::generic_category().message(error) + ".");
}
