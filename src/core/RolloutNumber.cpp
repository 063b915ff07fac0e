#include "core/RolloutNumber.h"

#include <charconv>
#include <random>
#include <system_error>

#include "platform/Files.h"

int ParseRolloutNumber(const std::string& text) {
    std::string digits = text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
    int number = -1;
    const char* end = digits.data() + digits.size();
    const auto [next, error] = std::from_chars(digits.data(), end, number);
    if (digits.empty() || error != std::errc{} || next != end || number < 0 ||
        number >= kRolloutNumberCount)
        return -1;
    return number;
}

int InstallationRolloutNumber(const std::string& folder) {
    const std::string path = folder + kRolloutNumberFileName;
    try {
        if (const auto text = ReadOwnFile(path)) {
            if (const int number = ParseRolloutNumber(*text); number >= 0) return number;
        }
    } catch (const std::system_error&) {
        // Unreadable: drawn again below.
    }
    // The system's entropy, not a clock-seeded generator: installations set up in the same
    // second must not share a place.
    std::random_device source;
    const int number = std::uniform_int_distribution<int>(0, kRolloutNumberCount - 1)(source);
    try {
        ReplaceOwnFile(path, std::to_string(number) + "\n");
    } catch (const std::system_error&) {
    }
    return number;
}
