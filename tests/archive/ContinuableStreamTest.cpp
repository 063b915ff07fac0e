// Blocks compressed each on its own join into one deflate stream once every block but the
// last is made continuable: whatever bit the last block of each ends on.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "archive/DeflateCoders.h"

namespace rw::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Deflate(const Bytes& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
    out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(),
                                           out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

Bytes InflateWithZlib(const Bytes& stream, std::size_t expected) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out(expected + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(rc == Z_STREAM_END && z.avail_in == 0 ? z.total_out : 0);
    inflateEnd(&z);
    return out;
}

// Text, random bytes and runs in pieces of many sizes, so the pieces' last blocks end on
// every bit of a byte and are of every block type.
TEST(ContinuableStream, PiecesJoinIntoOneStream) {
    std::mt19937 random(7);
    Bytes whole;
    Bytes joined;
    unsigned headerInSpareBits = 0;  // the stored block's header fitted in the last byte
    unsigned headerInNewByte = 0;
    for (int piece = 0; piece < 120; ++piece) {
        Bytes data(1 + random() % 40000);
        for (std::size_t i = 0; i < data.size(); ++i) {
            switch (piece % 3) {
                case 0: data[i] = static_cast<std::uint8_t>("update launcher "[random() % 16]); break;
                case 1: data[i] = static_cast<std::uint8_t>(random()); break;
                default: data[i] = static_cast<std::uint8_t>(i / 1000); break;
            }
        }
        Bytes deflated = Deflate(data, piece % 2 ? 10 : 1);
        const std::size_t before = deflated.size();
        if (piece + 1 < 120) {
            ASSERT_TRUE(MakeContinuable(deflated));
            ++(deflated.size() - before == 4 ? headerInSpareBits : headerInNewByte);
        }
        whole.insert(whole.end(), data.begin(), data.end());
        joined.insert(joined.end(), deflated.begin(), deflated.end());
    }
    EXPECT_GT(headerInSpareBits, 0u);
    EXPECT_GT(headerInNewByte, 0u);
    EXPECT_EQ(InflateWithZlib(joined, whole.size()), whole);
}

TEST(ContinuableStream, RefusesWhatIsNotOneWholeStream) {
    Bytes deflated = Deflate(Bytes(5000, 'a'), 6);
    Bytes cut(deflated.begin(), deflated.end() - 1);
    EXPECT_FALSE(MakeContinuable(cut));
    Bytes trailing = deflated;
    trailing.push_back(0);
    EXPECT_FALSE(MakeContinuable(trailing));
    Bytes garbage(64, 0xFF);
    EXPECT_FALSE(MakeContinuable(garbage));
}

}  // namespace
}  // namespace rw::archive
