/*
 * Multiplies the blocks statvfs leaves to unprivileged users by their unit, f_frsize.
 */
#include "platform/FreeSpace.h"

#include <sys/statvfs.h>

std::optional<std::uint64_t> FreeBytesAt(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}
