// The program: started in place of the managed application, it takes no parameters.
#include "app/Application.h"
#include "app/StartupSequence.h"
#include "server/ReleaseCheck.h"

int main(int argc, char** argv) {
    // Qt needs its application object before the first window, the wait window.
    TApplication application(argc, argv);
    // The release check and what it made live until the process ends; a fetch still running
    // then must not hold the exit up, so the object is never freed.
    auto* check = new TManageCheck();
    return RunStartup(*check);
}
