// The SHA-256 service against published answers, piecewise against whole, files against
// buffers. Portable: the Windows build runs it on CNG under Wine.
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"

namespace {

struct KnownAnswer {
    std::string message;
    const char* hex;
};

// The published test vectors, and one longer than the file reader's block.
const KnownAnswer kKnownAnswers[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Bytes that repeat with no short period.
std::vector<unsigned char> Pattern(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t state = 12345;
    for (unsigned char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

}  // namespace

TEST(Sha256Test, KnownAnswersInOneCallIncrementallyAndFromAFile) {
    TempDir dir;
    for (const KnownAnswer& answer : kKnownAnswers) {
        SCOPED_TRACE(answer.message.substr(0, 16) + " (" + std::to_string(answer.message.size()) +
                     " bytes)");
        EXPECT_EQ(Sha256HexOf(answer.message), answer.hex);
        Sha256 hash;
        hash.Update(answer.message);
        EXPECT_EQ(hash.FinishHex(), answer.hex);

        WriteFile(dir / "message", answer.message);
        const auto digest = Sha256OfFile(dir / "message");
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->size, static_cast<std::int64_t>(answer.message.size()));
        EXPECT_EQ(digest->hex, answer.hex);
    }
}

TEST(Sha256Test, OddPiecesGiveTheOneCallHashAndAFinishedHashStartsOver) {
    // 1 MiB + 1 byte in pieces that straddle every block boundary of the compression function.
    const std::vector<unsigned char> bytes = Pattern((1 << 20) + 1);
    const std::string whole = Sha256HexOf(bytes.data(), bytes.size());
    Sha256 hash;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < bytes.size(); piece = piece * 3 % 8191 + 1) {
        const std::size_t take = std::min(piece, bytes.size() - at);
        hash.Update(bytes.data() + at, take);
        at += take;
    }
    EXPECT_EQ(hash.FinishHex(), whole);
    // The same object, finished, hashes the next message from nothing.
    hash.Update("abc", 3);
    EXPECT_EQ(hash.FinishHex(), kKnownAnswers[1].hex);
    EXPECT_EQ(hash.FinishHex(), kKnownAnswers[0].hex);
}

TEST(Sha256Test, AFileThatCannotBeReadHasNoHash) {
    TempDir dir;
    EXPECT_FALSE(Sha256OfFile(dir / "missing"));
    EXPECT_FALSE(Sha256OfFile(dir.Path()));  // a folder
}
