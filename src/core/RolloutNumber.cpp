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
    const auto text = ReadRolloutFile(path);
    if (!text) return -1;
    if (folder.empty()) return ParseRolloutNumber(*text);
    const std::size_t end = text->find('\n');
    if (end == std::string::npos || text->substr(end + 1) != folder + "\n") return -1;
    return ParseRolloutNumber(text->substr(0, end));
}

bool KeepUserCopy(const std::string& path, const std::string& userText) {
    if (path.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(Utf8Path(path).parent_path(), ignored);
    return KeepRolloutFile(path, userText);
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

std::string UserRolloutCopyName(const std::string& folder, std::string_view extension) {
    // FNV-1a: the same name at every run and in every build, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : folder) hash = (hash ^ byte) * 1099511628211ull;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) name[i] = kDigits[hash & 0xf];
    return name + std::string(extension);
}

RolloutFilePlaces RolloutFilePlacesOf(const std::string& folder, const std::string& name,
                                      std::string_view extension, const std::string& userFolder) {
    return {folder + name,
            userFolder.empty() ? std::string() : userFolder + UserRolloutCopyName(folder, extension)};
}

std::optional<std::string> ReadRolloutFile(const std::string& path) {
    try {
        return ReadOwnFile(path);
    } catch (const std::system_error&) {
        return std::nullopt;  // unreadable: as good as missing
    }
}

bool KeepRolloutFile(const std::string& path, const std::string& text) {
    try {
        ReplaceOwnFile(path, text);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool KeepRolloutFileSomewhere(const RolloutFilePlaces& places, const std::string& text,
                              const std::string& userText) {
    return KeepRolloutFile(places.installation, text) || KeepUserCopy(places.user, userText);
}

void RemoveRolloutFile(const RolloutFilePlaces& places) {
    for (const std::string& path : {places.installation, places.user}) {
        std::error_code ignored;
        // A folder in the file's place is not ours to remove.
        if (!path.empty() && !std::filesystem::is_directory(
                                 std::filesystem::symlink_status(Utf8Path(path), ignored)))
            std::filesystem::remove(Utf8Path(path), ignored);
    }
}

int InstallationRolloutNumber(const std::string& folder, const std::string& userFolder) {
    const RolloutFilePlaces places =
        RolloutFilePlacesOf(folder, kRolloutNumberFileName, ".rollout", userFolder);
    if (const int number = KeptNumber(places.installation); number >= 0) return number;
    const int copied = places.user.empty() ? -1 : KeptNumber(places.user, folder);
    const int number = copied >= 0 ? copied : DrawnNumber();
    // A copy goes back into an installation that can be written again, so the installation
    // keeps its place whoever runs it next; a copy already kept is not written again.
    const std::string text = std::to_string(number) + "\n";
    if (KeepRolloutFile(places.installation, text) || copied >= 0) return number;
    KeepUserCopy(places.user, text + folder + "\n");
    return number;
}
