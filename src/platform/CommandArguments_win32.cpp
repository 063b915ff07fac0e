#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/CommandArguments.h"
#include "platform/WideText.h"

std::vector<std::string> CommandArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Split the same way as main's arguments; should the system fail, those are all there is.
    if (!wide || count != argc) {
        if (wide) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}
