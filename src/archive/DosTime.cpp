// MS-DOS dates and times of the archive records, in local time.
#include "archive/FileSystem.h"

namespace rw::archive {

// Packs a moment into 32 bits, date in the upper half and time in the lower, and unpacks it again.
// Years count from 1980, so an earlier moment becomes midnight of 1 January 1980. Seconds are
// stored halved, so an odd second comes back one lower.
std::uint32_t ToDosDateTime(std::time_t moment) {
    const std::tm local = LocalCalendarTime(moment);
    if (local.tm_year < 80) return (1u << 5 | 1u) << 16;
    const auto date = static_cast<std::uint32_t>(((local.tm_year - 80) << 9) |
                                                 ((local.tm_mon + 1) << 5) | local.tm_mday);
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                 (local.tm_sec / 2));
    return (date << 16) | time;
}

std::time_t FromDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    std::tm local{};
    local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>((time & 0x1F) * 2);
    // Lets mktime find out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    // Fields out of range are carried over by mktime: an all-zero value becomes 30 November 1979.
    return std::mktime(&local);
}

}  // namespace rw::archive
