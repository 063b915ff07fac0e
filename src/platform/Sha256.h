// SHA-256 for downloads, manifests, delta checks, backups and the publisher tool. Each system's
// backend uses a library made for it (libcrypto on Linux, CNG on Windows), which takes the
// CPU's SHA instructions where they exist and a portable path where they do not.
//
// Contract: no disk or network access except Sha256OfFile, which blocks on the disk. A
// Sha256 object belongs to one thread at a time; different objects may run at once on
// different threads. The system's hash library failing to start (out of memory, a broken
// installation) throws std::runtime_error: no caller can do anything sensible with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using Sha256Digest = std::array<unsigned char, 32>;

// An incremental hash: Update any number of times, then Finish, after which the object hashes
// a new message from the start. A moved-from object may only be assigned to or destroyed.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    Sha256Digest Finish();
    // Finish as 64 lower-case hex digits, the form manifests and action lists carry.
    std::string FinishHex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// 64 lower-case hex digits.
std::string Sha256ToHex(const Sha256Digest& digest);

// The hash of a buffer, in one call.
Sha256Digest Sha256Of(const void* data, std::size_t size);
std::string Sha256HexOf(const void* data, std::size_t size);
inline std::string Sha256HexOf(std::string_view bytes) {
    return Sha256HexOf(bytes.data(), bytes.size());
}

// A whole file's size and hash, read in large blocks from its start; none when it cannot
// be opened or read.
struct Sha256FileDigest {
    std::int64_t size = 0;
    std::string hex;
};
std::optional<Sha256FileDigest> Sha256OfFile(const std::string& path);
