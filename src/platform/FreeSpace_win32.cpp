/*
 * Asks Windows for the bytes free to the calling user, which a quota can lower.
 */
#include "platform/FreeSpace.h"

#include <windows.h>

#include "platform/WideText.h"

std::optional<std::uint64_t> FreeBytesAt(const std::string& folder) {
    ULARGE_INTEGER forCaller{};
    if (!GetDiskFreeSpaceExW(ToWide(folder).c_str(), &forCaller, nullptr, nullptr)) {
        return std::nullopt;
    }
    return forCaller.QuadPart;
}
