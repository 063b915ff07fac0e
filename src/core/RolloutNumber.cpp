#include "core/RolloutNumber.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/Files.h"
#include "platform/Utf8Path.h"

namespace {

// The number a file at `path` holds, -1 when it holds none or cannot be read. A user's copy
// holds the installation's folder on its second line, which must be `folder`: a copy is
// never taken for another installation.
int KeptNumber(const std::string& path, const std::string& folder = {}) {
    try {
        const auto text = ReadOwnFile(path);
        if (!text) return -1;
        if (folder.empty()) return ParseRolloutNumber(*text);
        const std::size_t end = text->find('\n');
        if (end == std::string::npos || text->substr(end + 1) != folder + "\n") return -1;
        return ParseRolloutNumber(text->substr(0, end));
    } catch (const std::system_error&) {
        return -1;  // unreadable: as good as missing
    }
}

bool Keep(const std::string& path, const std::string& text) {
    try {
        ReplaceOwnFile(path, text);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

int DrawnNumber() {
    // The system's entropy, not a clock-seeded generator: installations set up in the same
    // second must not share a place.
    std::random_device source;
    return std::uniform_int_distribution<int>(0, kRolloutNumberCount - 1)(source);
}

}  // namespace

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

std::string UserRolloutCopyName(const std::string& folder) {
    // FNV-1a: the same name at every run and in every build, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : folder) hash = (hash ^ byte) * 1099511628211ull;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) name[i] = kDigits[hash & 0xf];
    return name + ".rollout";
}

int InstallationRolloutNumber(const std::string& folder, const std::string& userFolder) {
    const std::string path = folder + kRolloutNumberFileName;
    if (const int number = KeptNumber(path); number >= 0) return number;
    const std::string copy =
        userFolder.empty() ? std::string() : userFolder + UserRolloutCopyName(folder);
    const int copied = copy.empty() ? -1 : KeptNumber(copy, folder);
    const int number = copied >= 0 ? copied : DrawnNumber();
    // A copy goes back into an installation that can be written again, so the installation
    // keeps its place whoever runs it next.
    const std::string text = std::to_string(number) + "\n";
    if (Keep(path, text) || copy.empty() || copied >= 0) return number;
    std::error_code ignored;
    std::filesystem::create_directories(Utf8Path(userFolder), ignored);
    Keep(copy, text + folder + "\n");
    return number;
}
