/*
 * Records where an item's compressed data can be entered anew, as a list of spans kept in an extra
 * field. The builder gathers spans while data is added, and Field() writes a format byte and then
 * the sizes of all spans but the last. ReadBlockMap works out that last one from the item's total
 * sizes and refuses a map that does not fit them. An item without a usable map simply yields
 * nothing.
 */
#include "archive/BlockMap.h"

#include <algorithm>

namespace rw::archive {
namespace {

constexpr std::uint8_t kFormat = 1;
// Keeps the directory entry well inside its 64 KiB of extra data beside a long Unicode name:
// about 2,700 blocks, items of about 4 GiB at the top level. Larger items get no map.
constexpr std::size_t kLargestField = 16 << 10;

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02, and
// 0 is the single byte 00.
void PutNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Moves `at` past the bytes it reads. Data that ends within a number gives nothing.
std::optional<std::uint64_t> GetNumber(const std::vector<std::uint8_t>& in, std::size_t& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const std::uint8_t byte = in[at++];
        const std::uint64_t bits = byte & 0x7F;
        // At shift 63, the tenth byte, one bit of room is left.
        if (shift == 63 && bits > 1) return std::nullopt;  // beyond 64 bits
        value |= bits << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

}  // namespace

// Pieces that do not start anew join the span before them: (10, 40), (5, 20) and then (8, 30)
// starting anew give the spans (15, 60) and (8, 30).
void BlockMapBuilder::Add(std::uint64_t compressed, std::uint64_t uncompressed, bool startsAnew) {
    if (spans_.empty() || startsAnew) {
        spans_.push_back({compressed, uncompressed});
        return;
    }
    spans_.back().compressed += compressed;
    spans_.back().uncompressed += uncompressed;
}

std::optional<ExtraField> BlockMapBuilder::Field() const {
    // A single span says no more than the item's own sizes.
    if (spans_.size() < 2) return std::nullopt;
    ExtraField field;
    field.tag = kBlockMapTag;
    field.data.push_back(kFormat);
    // Writing i + 1 < size() leaves out the last span without subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < spans_.size(); ++i) {
        PutNumber(field.data, spans_[i].compressed);
        PutNumber(field.data, spans_[i].uncompressed);
    }
    // Too large a map is dropped whole; a shortened one would make the reader take the rest for
    // one span.
    if (field.data.size() > kLargestField) return std::nullopt;
    return field;
}

std::optional<std::vector<BlockSpan>> ReadBlockMap(const std::vector<ExtraField>& fields,
                                                   std::uint64_t compressedSize,
                                                   std::uint64_t uncompressedSize) {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [](const ExtraField& f) { return f.tag == kBlockMapTag; });
    if (found == fields.end()) return std::nullopt;
    const std::vector<std::uint8_t>& data = found->data;
    if (data.empty() || data[0] != kFormat || data.size() > kLargestField) return std::nullopt;
    std::vector<BlockSpan> spans;
    std::uint64_t compressedLeft = compressedSize;
    std::uint64_t uncompressedLeft = uncompressedSize;
    // With totals of 23 and 90 and the stored pair (15, 60), 8 and 30 are left for the last span.
    // Refusing sizes equal to or above what is left also keeps the subtractions from wrapping
    // round.
    for (std::size_t at = 1; at < data.size();) {
        const std::optional<std::uint64_t> compressed = GetNumber(data, at);
        const std::optional<std::uint64_t> uncompressed =
            compressed ? GetNumber(data, at) : std::nullopt;
        // Every span holds data, and the last one is left some.
        if (!uncompressed || *compressed == 0 || *uncompressed == 0 ||
            *compressed >= compressedLeft || *uncompressed >= uncompressedLeft)
            return std::nullopt;
        spans.push_back({*compressed, *uncompressed});
        compressedLeft -= *compressed;
        uncompressedLeft -= *uncompressed;
    }
    // Only the format byte was there. A map that is returned therefore has at least two spans,
    // which add up exactly to the given sizes.
    if (spans.empty()) return std::nullopt;
    spans.push_back({compressedLeft, uncompressedLeft});
    return spans;
}

}  // namespace rw::archive
