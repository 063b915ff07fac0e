// The download's hash beside the receive: pieces hashed in the order handed over, buffers
// reused only once hashed, a restart that forgets, nothing when no hash is wanted.
#include "download/BackgroundSha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

TEST(BackgroundSha256Test, PiecesOfEverySizeHashAsTheWholeBodyAndARestartForgets) {
    std::string body(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 253);
    BackgroundSha256 hash(true, 64 * 1024);
    // Bytes that a restart throws away, then the body in pieces of varying length, many more
    // than there are buffers, so the receiver keeps waiting for the hashing thread.
    std::memcpy(hash.Piece(), "discarded", 9);
    hash.Hash(9);
    hash.Restart();
    std::size_t at = 0;
    for (std::size_t step = 1; at < body.size(); step = step * 5 % hash.PieceSize() + 1) {
        const std::size_t take = std::min(step, body.size() - at);
        std::memcpy(hash.Piece(), body.data() + at, take);
        hash.Hash(take);
        at += take;
    }
    EXPECT_EQ(hash.FinishHex(), Sha256HexOf(body));
    // A piece received but never handed over is not part of the hash.
    std::memcpy(hash.Piece(), "abc", 3);
    EXPECT_EQ(hash.FinishHex(), Sha256HexOf(""));
}

TEST(BackgroundSha256Test, WithoutAHashWantedTheBufferStillServesTheReceive) {
    BackgroundSha256 hash(false, 1024);
    std::memcpy(hash.Piece(), "abc", 3);
    hash.Hash(3);
    EXPECT_EQ(hash.PieceSize(), 1024u);
    EXPECT_EQ(hash.FinishHex(), "");
}
