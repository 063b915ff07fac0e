/*
 * Asks Windows for the running executable's path, kept from the first call on, and for the
 * temporary folder, queried at each call.
 */
#include "platform/SystemPaths.h"

#include <windows.h>

#include "platform/WideText.h"

std::string ExecutablePath() {
    static const std::string path = [] {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) return std::string();
            // A truncated path returns the full buffer size, so only a smaller length proves that
            // it fitted; otherwise the buffer doubles, from 260 to 520 characters and so on.
            if (length < buffer.size()) return FromWidePath(std::wstring_view(buffer.data(), length));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

std::string TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    std::string folder = length == 0 ? std::string("C:/Windows/Temp/")
                                     : FromWidePath(std::wstring_view(buffer, length));
    if (folder.back() != '/') folder += '/';
    return folder;
}
