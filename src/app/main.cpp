// The program: started in place of the managed application, it passes the arguments it was
// started with on to it; "--check" alone it reads for itself. It loads no window system
// unless it shows a window, and on most starts it shows none.
#include "app/ElevatedCommands.h"
#include "app/ProgramWindows.h"
#include "app/StartupSequence.h"
#include "core/UpdaterState.h"
#include "platform/CallerConsole.h"
#include "platform/CommandArguments.h"
#include "platform/DisplayChoice.h"
#include "updateclient/ReleaseCheck.h"

int main(int argc, char** argv) {
    const StartupArguments arguments = ParseStartupArguments(CommandArguments(argc, argv));
    if (arguments.checkOnly) {
        UseCallerConsole();
        const auto windows = MakeProgramWindows();
        TManageCheck check;
        return RunCheckOnly(check, *windows);
    }
    if (arguments.restorePrevious) {
        UseCallerConsole();
        const auto windows = MakeProgramWindows();
        return RunRestorePrevious(*windows);
    }
    if (arguments.installRelease || arguments.finishUpgrade) {
        UseCallerConsole();
        const auto windows = MakeProgramWindows();
        if (arguments.finishUpgrade) return RunFinishUpgrade(*windows);
        return RunInstallRelease(*windows, arguments.passOn);
    }
    UpdaterState.PassedArguments = arguments.passOn;
    if (!NamesADisplay()) return RunWithoutDisplay();

    // The windows outlive the release check: its destructor ends its work, so no thread or
    // request outlives it, and the application object goes after that.
    const auto windows = MakeProgramWindows();
    TManageCheck check;
    return RunStartup(check, *windows);
}
