// Applying suffix-array patches: the kinds told apart, and a table of hostile patches that must
// fail cleanly without reading or writing out of bounds. Runs on Windows too.
#include "release/SuffixArrayPatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "PatchApplying.h"

namespace {

using test::Apply;
using test::Bytes;

// A failure to make the patch gives an empty string, which PatchKindOf reports as Unknown, so the
// caller's check still fails.
std::string Prefix(const std::string& old, const std::string& now) {
    std::string error;
    return MakePatch(old, now, error).value_or("");
}

TEST(SuffixArrayPatchTest, TellsTheKindsApart) {
    const auto head = [](std::string bytes) { return PatchKindOf(Bytes(bytes)); };
    EXPECT_EQ(head(Prefix("old", "new")), PatchKind::ZstdPrefix);
    std::string error;
    EXPECT_EQ(head(*PackSuffixArrayPatch({}, 0, error)), PatchKind::SuffixArray);
    // The length of 8 is needed because the text holds zero bytes: without it the string would end
    // after the \2.
    EXPECT_EQ(head(std::string("RWsa\2\0\0\0", 8)), PatchKind::Unknown);  // a later version
    EXPECT_EQ(head("PK\3\4...."), PatchKind::Unknown);
    EXPECT_EQ(head("RWs"), PatchKind::Unknown);
    EXPECT_EQ(head(""), PatchKind::Unknown);
}

// The extreme values check that lengths and seeks are compared without overflowing. At position 4,
// for example, adding kMax does not fit in 64 signed bits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One step of a patch: `add` bytes of the old file are summed with the diff stream, `copy` bytes
// come from the extra stream, and `seek` then moves the position in the old file, backwards when
// negative.
struct Triple {
    std::int64_t add, copy, seek;
};

// Packs the triples and streams as given, so that a test can make them disagree with each other or
// with newSize. If packing fails the result is an empty string.
std::string Packed(const std::vector<Triple>& triples, const std::string& diff,
                   const std::string& extra, std::uint64_t newSize) {
    SuffixArrayStreams streams;
    for (const Triple& t : triples) AppendTriple(streams.Control, t.add, t.copy, t.seek);
    streams.Diff = diff;
    streams.Extra = extra;
    std::string error;
    return PackSuffixArrayPatch(streams, newSize, error).value_or("");
}

// Overwrites eight bytes in place, lowest byte first, so 1000 becomes E8 03 and six zero bytes.
// The patch must already reach at least to at + 8.
void PutU64(std::string& patch, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) patch[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(SuffixArrayPatchTest, AHostilePatchFailsCleanly) {
    const std::string old = "0123456789";  // ten bytes
    const std::string zeros(10, '\0');
    // The first triple takes 0123 from the old file, appends ab and skips 45, which leaves the old
    // position at 4 + 2 = 6. The second takes 6789. The diff bytes are zero, so old bytes pass
    // unchanged: eight added and two copied make the ten.
    const std::string good = Packed({{4, 2, 2}, {4, 0, 0}}, zeros.substr(0, 8), "ab", 10);
    // The damaged patches below are built from this one, so the test stops here if the undamaged
    // patch does not apply.
    ASSERT_EQ(Apply(old, good, 10), "0123ab6789");

    std::string longerStreams = good;
    // Offset 16 holds a stream length and offset 8 the size of the new file. Both edits keep the
    // patch's own length, so only the header's claim is false.
    PutU64(longerStreams, 16, 1000);
    std::string declaresMore = good;
    PutU64(declaresMore, 8, 11);
    std::string oneByteShort = good.substr(0, good.size() - 1);
    std::string bytesAfter = good + "x";
    std::string flipped = good;
    // Inverting one byte near the end leaves the header and the total length right, so the damage
    // lies in the compressed data alone.
    flipped[flipped.size() - 3] = static_cast<char>(flipped[flipped.size() - 3] ^ 0xFF);

    const struct {
        const char* name;
        std::string patch;
        std::string error;
        // Rows that leave this out expect ten bytes. The first two pass 11, one against a header
        // that says 10 and one against a header altered to agree.
        std::uint64_t newSize = 10;
    } cases[] = {
        {"the manifest's size differs", good, "makes a file of 10 bytes, not 11", 11},
        {"the header's size lies", declaresMore, "control stream ends too soon", 11},
        {"stream lengths beyond the file", longerStreams, "longer than itself"},
        {"cut short", oneByteShort, "longer than itself"},
        {"bytes after the streams", bytesAfter, "bytes after its streams"},
        {"a damaged frame", flipped, "FAILED"},
        {"only a header", good.substr(0, 20), "not a suffix-array patch"},
        {"a later version", std::string("RWsa\2\0\0\0", 8) + good.substr(8), "not a suffix-array patch"},
        {"control ends too soon", Packed({{4, 2, 2}}, zeros.substr(0, 4), "ab", 10),
         "control stream ends too soon"},
        {"a cut triple", [] {
             SuffixArrayStreams streams{std::string(30, '\0'), "", ""};
             // an empty triple, then six bytes of one
             std::string error;
             return PackSuffixArrayPatch(streams, 10, error).value_or("");
         }(), "control stream ends too soon"},
        {"the diff stream ends too soon", Packed({{8, 2, 0}}, zeros.substr(0, 5), "ab", 10),
         "diff stream ends too soon"},
        {"the extra stream ends too soon", Packed({{4, 6, 0}}, zeros.substr(0, 4), "ab", 10),
         "extra stream ends too soon"},
        {"an extra stream too long", Packed({{4, 2, 2}, {4, 0, 0}}, zeros.substr(0, 8), "abc", 10),
         "more than the new file needs"},
        {"a triple too many", Packed({{4, 2, 2}, {4, 0, 0}, {0, 0, 0}}, zeros.substr(0, 8), "ab", 10),
         "more than the new file needs"},
        {"reads past the old end", Packed({{4, 0, 4}, {4, 2, 0}}, zeros.substr(0, 8), "ab", 10),
         "beyond the old file's end"},
        {"adds past the new size", Packed({{11, 0, 0}}, std::string(11, '\0'), "", 10),
         "beyond the new file's size"},
        {"copies past the new size", Packed({{0, 11, 0}}, "", std::string(11, 'x'), 10),
         "copies beyond the new file's size"},
        {"seeks before the old start", Packed({{4, 2, -7}, {4, 0, 0}}, zeros.substr(0, 8), "ab", 10),
         "seeks outside the old file"},
        {"seeks past the old end", Packed({{4, 2, 7}, {4, 0, 0}}, zeros.substr(0, 8), "ab", 10),
         "seeks outside the old file"},
        {"the most negative seek", Packed({{4, 2, kMin}, {4, 0, 0}}, zeros.substr(0, 8), "ab", 10),
         "seeks outside the old file"},
        {"the largest seek", Packed({{4, 2, kMax}, {4, 0, 0}}, zeros.substr(0, 8), "ab", 10),
         "seeks outside the old file"},
        {"a negative add", Packed({{-1, 2, 0}}, "", "ab", 10), "negative length"},
        {"a negative copy", Packed({{0, kMin, 0}}, "", "", 10), "negative length"},
        {"an add that overflows", Packed({{kMax, 0, 0}}, "", "", 10), "beyond the new file's size"},
        {"a copy that overflows", Packed({{4, kMax, 0}}, zeros.substr(0, 4), "", 10),
         "copies beyond the new file's size"},
        {"empty triples spin", Packed({{0, 0, 1}, {0, 0, -1}, {0, 0, 1}}, "", "", 10),
         "empty triples"},
    };
    // The seek rows start from old position 4, so -7 leads to -3 and 7 leads to 11, both outside
    // the ten bytes. In the row that reads past the old end, the position is 4 + 4 = 8 and four
    // more bytes would need twelve.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = Apply(old, c.patch, c.newSize);
        // Apply reports a failure as text containing FAILED along with the reason. The second
        // check makes sure the patch was refused for the fault its row describes, not for some
        // other one.
        EXPECT_NE(made.find("FAILED"), std::string::npos) << made;
        EXPECT_NE(made.find(c.error), std::string::npos) << made;
    }
}

}  // namespace
