#pragma once
// The block map of a large item: where the blocks a worker compressed on its own begin, kept
// in an extra field of the item's directory entry (other readers skip fields they do not
// know). With it an extraction may inflate the blocks of one item on several cores; without
// it, or when it does not fit the data, the item is inflated as the one stream it also is.
//
// Field data: a format byte, then for every span but the last its compressed and its
// uncompressed length, each as an unsigned LEB128 number. A span starts where a block that
// needs nothing before it starts; the last span is what remains of the item.

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/ZipRecords.h"

namespace rw::archive {

inline constexpr std::uint16_t kBlockMapTag = 0x5752;  // "RW"

struct BlockSpan {
    std::uint64_t compressed = 0;    // bytes of deflate data
    std::uint64_t uncompressed = 0;  // bytes they inflate to
};

// Collects the blocks of one item as they are written.
class BlockMapBuilder {
  public:
    // A written block. startsAnew: its deflate data refers to nothing before it, and the data
    // before it ends on a byte boundary without a final block.
    void Add(std::uint64_t compressed, std::uint64_t uncompressed, bool startsAnew);
    // The field, when the item has more than one span and the field fits its size limit.
    std::optional<ExtraField> Field() const;

  private:
    std::vector<BlockSpan> spans_;
};

// The spans of an item from its block map, covering exactly compressedSize and
// uncompressedSize; nothing when the item has no map, or one that is damaged, names a single
// span, or does not add up to those sizes.
std::optional<std::vector<BlockSpan>> ReadBlockMap(const std::vector<ExtraField>& fields,
                                                   std::uint64_t compressedSize,
                                                   std::uint64_t uncompressedSize);

}  // namespace rw::archive
