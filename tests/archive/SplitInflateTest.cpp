// A large item is inflated span by span on the workers where its block map allows it. Whatever
// is wrong with the map or with the data, extraction ends as it does for the same archive
// without the map, where the item is inflated as one stream.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "archive/BlockMap.h"
#include "archive/ByteOrder.h"
#include "archive/ZipArchiver.h"

namespace rw::archive {
namespace {

using namespace test;

// The engine's input block at its default level, the fastest.
constexpr std::size_t kBlock = 512 << 10;

// Alternating blocks of words, which compress and refer back across block ends when they can,
// and of noise, which libdeflate stores.
std::string Content(std::size_t size) {
    static const char* const kWords[] = {"launcher ", "update ", "release ", "channel ",
                                         "manifest ", "rollback ", "\n"};
    std::string out;
    out.reserve(size);
    std::uint32_t state = 99;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        if ((out.size() / kBlock) % 2 == 0)
            out += kWords[(state >> 16) % 7];
        else
            out += static_cast<char>(state >> 24);
    }
    out.resize(size);
    return out;
}

// Where the single item's block map lies in the directory: the offset of its data and its
// size; nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>> FindBlockMap(const Bytes& archive) {
    const std::size_t end = archive.size() - 22;
    std::size_t at = GetU32(&archive[end + 16]);
    const std::size_t extraEnd = at + 46 + GetU16(&archive[at + 28]) + GetU16(&archive[at + 30]);
    for (at += 46 + GetU16(&archive[at + 28]); at + 4 <= extraEnd;) {
        const std::size_t size = GetU16(&archive[at + 2]);
        if (GetU16(&archive[at]) == kBlockMapTag) return std::make_pair(at + 4, size);
        at += 4 + size;
    }
    return std::nullopt;
}

// The spans the single item's map names, as the reader takes them.
std::vector<BlockSpan> SpansOf(const Bytes& archive) {
    const auto map = FindBlockMap(archive);
    if (!map) return {};
    const std::size_t entry = GetU32(&archive[archive.size() - 22 + 16]);
    ExtraField field{kBlockMapTag, Bytes(archive.begin() + map->first,
                                         archive.begin() + map->first + map->second)};
    return ReadBlockMap({field}, GetU32(&archive[entry + 20]), GetU32(&archive[entry + 24]))
        .value_or(std::vector<BlockSpan>{});
}

struct Outcome {
    std::vector<int> failures;  // native codes of the failed items
    std::optional<Bytes> kept;  // the file ExtractCorruptedFiles leaves
    bool operator==(const Outcome&) const = default;
};

Outcome Extract(const std::string& archive, const std::string& out) {
    Outcome outcome;
    for (const bool keepCorrupted : {false, true}) {
        RunCommand("rm -rf " + Quote(out));
        TZipArchiver zip;
        zip.FileName = archive;
        zip.BaseDir = out;
        zip.FileMasks = {"*.*"};
        zip.ExtractCorruptedFiles = keepCorrupted;
        zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&,
                                       TZAProcessOperation, int native, int,
                                       const std::string&, TZAAction& action) {
            outcome.failures.push_back(native);
            action = fxaIgnore;
        };
        zip.OpenArchive();
        zip.ExtractFiles();
    }
    if (Exists(out + "/big.bin")) outcome.kept = ReadBytes(out + "/big.bin");
    return outcome;
}

enum class Damage {
    None,
    SpanLengthShifted,
    MapBeyondItem,
    MapCut,
    StoredSpanData,
    DeflatedSpanData,
    LastSpanData
};

struct SplitCase {
    const char* name;
    std::size_t size;
    std::size_t spans;  // the map the writer makes; 0: none
    Damage damage;
};

class SplitInflate : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitInflate, EndsAsTheOneStreamDoes) {
    const SplitCase& c = GetParam();
    ScratchFolder dir;
    const std::string content = Content(c.size);
    WriteText(dir / "src/big.bin", content);
    PackFolder(dir / "mapped.zip", dir / "src");
    Bytes archive = ReadBytes(dir / "mapped.zip");
    const std::vector<BlockSpan> spans = SpansOf(archive);
    ASSERT_EQ(spans.size(), c.spans);
    const std::optional<std::pair<std::size_t, std::size_t>> map = FindBlockMap(archive);

    const std::size_t data = 30 + GetU16(&archive[26]) + GetU16(&archive[28]);
    switch (c.damage) {
        case Damage::None:
            break;
        case Damage::SpanLengthShifted:
            ++archive[map->first + 1];  // the first span's compressed length, off by one
            break;
        case Damage::MapBeyondItem:  // a first span of 4 GiB
            for (std::size_t i = 1; i <= 4; ++i) archive[map->first + i] = 0xFF;
            archive[map->first + 5] = 0x0F;
            break;
        case Damage::MapCut:
            archive[map->first + map->second - 1] |= 0x80;  // the last number runs off the end
            break;
        case Damage::StoredSpanData:  // inflates, to the wrong bytes
            archive[data + spans[0].compressed + 1000] ^= 0x55;
            break;
        case Damage::DeflatedSpanData:  // does not inflate
            archive[data + spans[0].compressed + spans[1].compressed + 100] ^= 0x55;
            break;
        case Damage::LastSpanData: {
            std::size_t last = data;
            for (std::size_t i = 0; i + 1 < spans.size(); ++i) last += spans[i].compressed;
            archive[last + 10] ^= 0x55;
            break;
        }
    }
    WriteBytes(dir / "mapped.zip", archive);
    // The same archive without its map: the tag of a field nobody knows.
    if (map) SetU16(&archive[map->first - 4], kBlockMapTag + 1);
    WriteBytes(dir / "plain.zip", archive);

    const Outcome mapped = Extract(dir / "mapped.zip", dir / "out");
    const Outcome plain = Extract(dir / "plain.zip", dir / "out");
    EXPECT_EQ(mapped, plain);
    const bool damagedData = c.damage == Damage::StoredSpanData ||
                             c.damage == Damage::DeflatedSpanData ||
                             c.damage == Damage::LastSpanData;
    EXPECT_EQ(mapped.failures.empty(), !damagedData);
    if (!damagedData) {
        EXPECT_EQ(mapped.kept, Bytes(content.begin(), content.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitInflate,
    ::testing::Values(
        // Up to 4 MiB an item is compressed whole: one span, no map.
        SplitCase{"whole_item", 4 << 20, 0, Damage::None},
        SplitCase{"many_blocks", 12 * kBlock, 12, Damage::None},
        SplitCase{"last_block_short", 10 * kBlock + 1, 11, Damage::None},
        SplitCase{"span_length_shifted", 10 * kBlock, 10, Damage::SpanLengthShifted},
        SplitCase{"map_beyond_item", 10 * kBlock, 10, Damage::MapBeyondItem},
        SplitCase{"map_cut", 10 * kBlock, 10, Damage::MapCut},
        SplitCase{"stored_span_damaged", 10 * kBlock, 10, Damage::StoredSpanData},
        SplitCase{"deflated_span_damaged", 10 * kBlock, 10, Damage::DeflatedSpanData},
        SplitCase{"last_span_damaged", 10 * kBlock + 7000, 11, Damage::LastSpanData}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rw::archive
