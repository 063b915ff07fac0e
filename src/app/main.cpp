// The program: started in place of the managed application, it takes no parameters. It
// loads no window system unless it shows a window, and on most starts it shows none.
#include "app/ProgramWindows.h"
#include "app/StartupSequence.h"
#include "platform/DisplayChoice.h"
#include "server/ReleaseCheck.h"

int main() {
    if (!NamesADisplay()) return RunWithoutDisplay();

    // The windows outlive the release check: its destructor ends its work, so no thread or
    // request outlives it, and the application object goes after that.
    const auto windows = MakeProgramWindows();
    TManageCheck check;
    return RunStartup(check, *windows);
}
