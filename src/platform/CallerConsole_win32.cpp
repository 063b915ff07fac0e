#include <windows.h>

#include <cstdio>

#include "platform/CallerConsole.h"

namespace {

bool LeadsNowhere(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

}  // namespace

void UseCallerConsole() {
    // Redirected output (a file, a pipe) stays where the caller sent it.
    const bool output = LeadsNowhere(STD_OUTPUT_HANDLE);
    const bool error = LeadsNowhere(STD_ERROR_HANDLE);
    if (!output && !error) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (output && std::freopen("CONOUT$", "w", stdout) == nullptr) return;
    if (error) std::freopen("CONOUT$", "w", stderr);
}
