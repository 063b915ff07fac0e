// Starting the managed application.
#include "core/Launch.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Folders.h"
#include "core/StartWatch.h"
#include "core/UpdaterState.h"
#include "core/UpgradeLogFile.h"
#include "platform/CommandLine.h"
#include "platform/FileEntries.h"
#include "platform/Process.h"

namespace {

// The priority code of the settings (1 to 6; any other positive code is normal).
TProcessPriority PriorityFor(int code) {
    // The codes are not in order of urgency: 4 is Realtime, yet 5 is only AboveNormal and 6
    // BelowNormal. A code such as 9 falls to the default; zero and negative codes never get here,
    // as LaunchManagedApplication returns before asking.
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

// Checks the settings one by one, so that each mistake gets its own sentence, and only then starts
// the program, either as a watched child or detached. A failed watched start is not retried
// detached.
TLaunchResult LaunchManagedApplication() {
    TUpdaterState& state = UpdaterState;
    using Outcome = TLaunchResult::Outcome;
    // Tested before anything else, so a priority of 0 or less is no failure even when main_program
    // is empty or wrong.
    if (state.ProcessPriority <= 0) return {Outcome::NotWanted, {}};

    const auto failed = [](std::string why) {
        return TLaunchResult{Outcome::Failed, std::move(why)};
    };
    // ExeDir ends in "/", so "/opt/app/" and "bin/run" give "/opt/app/bin/run". An empty
    // main_directory makes ExeDir itself the working folder.
    const std::string program = state.ExeDir + state.MainProgram;
    const std::string folder = state.ExeDir + state.MainDirectory;
    const std::string named = " named by main_program in " + ExeFileNameWithExtension(".ini");
    // Without this test an empty name would leave `program` equal to ExeDir, and the user would
    // read that a folder is not a program.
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
    // The program comes first, then the configured parameters, then the passed arguments: "-a b"
    // with a passed "my file.txt" gives four words, the last keeping its space.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), parameters->begin(), parameters->end());
    argv.insert(argv.end(), state.PassedArguments.begin(), state.PassedArguments.end());
    // The first launch of a freshly installed version stays our child for a while, so that a
    // version that cannot start on this system is noticed.
    const std::string watched =
        state.StartWatchSeconds > 0 ? ReadVersionMark(state.ExeDir, kStartWatchName) : "";
    // Empty when the watch is switched off, when there is no mark and when the mark cannot be
    // read; all three start the program detached.
    if (!watched.empty()) {
        std::unique_ptr<TWatchedProcess> program =
            TWatchedProcess::Start(argv, folder, PriorityFor(state.ProcessPriority));
        if (program) {
            // Removed only once the program has started: after a failed start the mark stays, and
            // the next launch is watched again.
            RemoveVersionMark(state.ExeDir, kStartWatchName);
            state.StartWatch = std::make_shared<TStartWatch>(
                TStartWatch{std::move(program), watched,
                            std::chrono::steady_clock::now() +
                                std::chrono::seconds(state.StartWatchSeconds)});
            return {Outcome::Started, {}};
        }
    } else if (StartDetachedProcess(argv, folder, PriorityFor(state.ProcessPriority))) {
        return {Outcome::Started, {}};
    }
    // Copied before the message is built, since the string work below may change errno.
    const int error = errno;
    return failed("The program: " + program + named +
                  " cannot be started: " + std::generic_category().message(error) + ".");
}

// Uses what LaunchManagedApplication left in StartWatch, so it has to run after it; this is where
// the updater blocks, for at most the rest of the watch.
void FinishStartWatch() {
    TUpdaterState& state = UpdaterState;
    // Taking the watch out of the record makes a second call return at once, and the watch is
    // released when this function ends.
    const std::shared_ptr<TStartWatch> watch = std::exchange(state.StartWatch, nullptr);
    if (!watch) return;
    const std::optional<TProgramEnd> end = watch->Program->WaitUntil(watch->Deadline);
    // No end means the deadline came with the program still running, which counts as a good start,
    // as does an end that did not fail.
    if (!end || !end->Failed()) return;
    WriteVersionMark(state.ExeDir, kFailedStartName, watch->Version);
    const std::string how = end->Crashed ? "crashed (" + std::to_string(end->Code) + ")"
                                         : "ended with status " + std::to_string(end->Code);
    // With no application name configured, the entry reads for example "The application 2.1 ended
    // with status 3 within 30 s of its first start".
    LogOutsideUpgrade(UpgradeLogPath(state.ExeDir), "Start watch",
                      (state.AppName.empty() ? std::string("The application") : state.AppName) +
                          " " + watch->Version + " " + how + " within " +
                          std::to_string(state.StartWatchSeconds) +
                          " s of its first start; the next start offers to return to the "
                          "previous version");
}
