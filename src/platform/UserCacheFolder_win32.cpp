/*
 * Builds the folder from one environment variable, as UTF-8 with forward slashes.
 */
#include "platform/UserCacheFolder.h"

#include <windows.h>

#include "platform/SystemPaths.h"
#include "platform/WideText.h"

std::string UserCacheFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 2);
    // A value too long returns the size it needs, not text.
    if (length == 0 || length >= MAX_PATH + 2) return TemporaryFolder();
    std::string folder = FromWidePath(std::wstring_view(buffer, length));
    if (folder.back() != '/') folder += '/';
    return folder;
}
