/*
 * Keeps entry positions, not names, in hash buckets, so each lookup asks nameAt for the current
 * name and compares it; an empty bucket table means the index must be built.
 */
#include "archive/NameIndex.h"

#include <algorithm>

#include "archive/CaseFold.h"

namespace rw::archive {

std::uint32_t TZAStringHash(std::string_view lowerName) {
    std::uint32_t hash = 0;
    // For "ab", 0x61 shifts to 0x184, and XOR with 0x62 gives 0x1E6.
    for (char c : lowerName) hash = ((hash << 2) | (hash >> 30)) ^ static_cast<std::uint8_t>(c);
    return hash;
}

void TZAHashedStringList::Build(std::size_t count, const NameAt& nameAt) {
    buckets_.assign(std::max<std::size_t>(1000, count), {});
    for (std::size_t i = 0; i < count; ++i) {
        const std::string lower = ToLowerUtf8(nameAt(i));
        // Positions go in ascending, so among equal names Find returns the lowest.
        buckets_[TZAStringHash(lower) % buckets_.size()].push_back(i);
    }
}

std::optional<std::size_t> TZAHashedStringList::Find(std::string_view name, std::size_t count,
                                                     const NameAt& nameAt, bool caseSensitive) {
    if (buckets_.empty()) Build(count, nameAt);
    const std::string lower = ToLowerUtf8(name);
    for (std::size_t index : buckets_[TZAStringHash(lower) % buckets_.size()]) {
        if (index >= count) continue;
        if (caseSensitive ? nameAt(index) == name : ToLowerUtf8(nameAt(index)) == lower)
            return index;
    }
    return std::nullopt;
}

void TZAHashedStringList::Added(std::size_t index, std::string_view name, std::size_t count) {
    if (buckets_.empty()) return;
    // With 1000 buckets, the 5001st name drops the table; the next Find rebuilds it with this name
    // included.
    if (count > 5 * buckets_.size()) {
        buckets_.clear();
        return;
    }
    buckets_[TZAStringHash(ToLowerUtf8(name)) % buckets_.size()].push_back(index);
}

}  // namespace rw::archive
