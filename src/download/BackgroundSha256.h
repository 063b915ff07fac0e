// The SHA-256 of a download's bytes, computed on a thread of its own while the next piece
// arrives, so the receive never waits for the hash on a machine with a second core.
//
// The receiving thread reads each piece straight into a buffer of this object (Piece), writes
// it out, and hands it over (Hash); the hashing thread takes the pieces in order and gives each
// buffer back once hashed. A few buffers go round, so the body is never copied and the memory
// stays bounded: Piece waits while every buffer is still being hashed.
//
// Contract: Piece, Hash, Restart and FinishHex belong to one thread, the receiving one.
// Without a hash wanted (enabled false) no thread starts and Hash does nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sha256.h"

class BackgroundSha256 {
  public:
    BackgroundSha256(bool enabled, std::size_t pieceSize);
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // The buffer to receive the next piece into, PieceSize() bytes; it stays the caller's
    // until Hash, and is handed out again by the next Piece when Hash is not called.
    char* Piece();
    std::size_t PieceSize() const { return pieceSize_; }
    // Hashes the first `size` bytes of the buffer Piece gave, after every earlier piece.
    void Hash(std::size_t size);
    // Forgets what was hashed: the file starts again from its first byte.
    void Restart();
    // The hash of every piece since the start or the last Restart, in lower-case hex; empty
    // when no hash was wanted or the hash library failed.
    std::string FinishHex();

  private:
    void Run();
    // Blocks until the hashing thread has taken every piece handed to it.
    void Drain(std::unique_lock<std::mutex>& lock);

    // A handful of buffers: one being received, the others queued or being hashed.
    static constexpr std::size_t kBuffers = 4;

    const bool enabled_;
    const std::size_t pieceSize_;
    std::vector<char> buffers_;
    std::size_t sizes_[kBuffers] = {};
    Sha256 hash_;  // the hashing thread's while pieces are pending, the receiver's otherwise
    bool failed_ = false;  // the hash library failed on a piece: no hash to give

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t handed_ = 0;  // pieces given to Hash
    std::uint64_t hashed_ = 0;  // pieces the hashing thread has finished
    bool stopping_ = false;
    std::thread thread_;
};
