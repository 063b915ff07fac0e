// The program: started in place of the managed application, it takes no parameters.
#include "app/Application.h"
#include "app/StartupSequence.h"
#include "platform/DisplayProbe.h"
#include "server/ReleaseCheck.h"

int main(int argc, char** argv) {
    // Qt ends the process when it finds no display; the application must start all the same.
    if (!HasUsableDisplay()) return RunWithoutDisplay();

    // Qt needs its application object before the first window, the wait window.
    TApplication application(argc, argv);
    // The release check lives until the end and goes before the application object; its
    // destructor ends its work, so no thread or request outlives it.
    TManageCheck check;
    return RunStartup(check);
}
