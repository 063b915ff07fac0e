#include "app/ElevatedCommands.h"

#include <cstdio>
#include <exception>
#include <functional>

#include "app/StartupWindows.h"
#include "core/Folders.h"
#include "platform/ChangeAccess.h"
#include "upgrade/ElevatedInstallation.h"

namespace {

// Runs `command`; what escapes it goes to standard error, and the status is then 1.
int Guarded(const std::function<int()>& command) {
    try {
        return command();
    } catch (const std::exception& error) {
        WriteMessageToStandardError(kLastChanceCaption, error.what());
    } catch (...) {
        WriteMessageToStandardError(kLastChanceCaption, "An unexpected error ended the program.");
    }
    return 1;
}

}  // namespace

int RunInstallRelease(StartupWindows& windows, const std::vector<std::string>& words) {
    return Guarded([&] {
        std::string message;
        const int status = windows.InstallReleaseForAllUsers(words, message);
        std::fprintf(status == 0 ? stdout : stderr, "%s\n", message.c_str());
        return status;
    });
}

int RunFinishUpgrade(StartupWindows& windows) {
    // Started with the administrator's consent: it works only where no other user can
    // change what it finishes.
    if (!OnlyThisUserCanChange(ExeFolder())) {
        WriteMessageToStandardError(kLastChanceCaption,
                                    "Refused: other users can change the installation folder " +
                                        ExeFolder() + " or a folder above it");
        return kRefusedCommandStatus;
    }
    return Guarded([&] { return windows.FinishInterruptedUpgrade() ? 0 : 1; });
}
