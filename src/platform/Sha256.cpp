// What every backend of the SHA-256 service shares: the hex form and the file reader.
#include "platform/Sha256.h"

#include <vector>

#include "platform/FileStream.h"

namespace {

// Large enough that the per-read cost vanishes next to the hashing, small enough to stay in
// the CPU's second-level cache between the read and the hash.
constexpr std::size_t kFileBlock = 512 * 1024;

}  // namespace

std::string Sha256::FinishHex() { return Sha256ToHex(Finish()); }

std::string Sha256ToHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(digest.size() * 2, '\0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return hex;
}

std::string Sha256HexOf(const void* data, std::size_t size) {
    return Sha256ToHex(Sha256Of(data, size));
}

std::optional<Sha256FileDigest> Sha256OfFile(const std::string& path) {
    TFileStream file;
    if (!file.OpenForReading(path)) return std::nullopt;
    Sha256 hash;
    std::vector<unsigned char> block(kFileBlock);
    std::int64_t size = 0;
    for (;;) {
        const std::ptrdiff_t got = file.Read(block.data(), block.size());
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hash.Update(block.data(), static_cast<std::size_t>(got));
        size += got;
    }
    return Sha256FileDigest{size, hash.FinishHex()};
}
