/*
 * Produces minisign signatures for files and for text in memory. SignFile reads the file once and
 * gathers the BLAKE2b hash to sign together with the size and SHA-256 returned beside the
 * signature; SignText hashes its text in one call. Both pass the 64-byte hash to SignatureText,
 * which makes the two Ed25519 signatures and lays out the four lines. sodium_init has to come
 * before the other libsodium calls, so both entry points start with it.
 */
#include "Signing.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Sha256.h"

namespace rw::publish {
namespace {

// What one pass over a file learns: the BLAKE2b-512 the signature covers, and the size and
// SHA-256 the action list names.
struct FileHashes {
    // 64 bytes, the longest output BLAKE2b has.
    std::uint8_t Blake2b[crypto_generichash_BYTES_MAX];
    std::uint64_t Size = 0;
    std::string Sha256;
};

// Nothing (and errno in error) when the file cannot be read.
std::optional<FileHashes> HashFile(const std::string& path, int& error) {
    TFileStream file;
    if (!file.OpenForReading(path)) {
        // Saved at once, since closing the stream on the way out may change errno.
        error = errno;
        return std::nullopt;
    }
    FileHashes hashes;
    crypto_generichash_state blake;
    // No key is used. The output length is part of BLAKE2b's parameters, so it must be the same
    // here and in the final call.
    crypto_generichash_init(&blake, nullptr, 0, sizeof hashes.Blake2b);
    Sha256 sha;
    // 1 MiB, on the heap because it is large for a stack.
    std::vector<std::uint8_t> block(1 << 20);
    while (true) {
        const std::ptrdiff_t n = file.Read(block.data(), block.size());
        // A signal interrupted the read before any data came; nothing is lost, so it is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        // Both hashes and the size take the same n bytes, so they describe the same content even
        // if the file changes between two runs. The last block is usually shorter than the buffer.
        crypto_generichash_update(&blake, block.data(), static_cast<std::size_t>(n));
        sha.Update(block.data(), static_cast<std::size_t>(n));
        hashes.Size += static_cast<std::uint64_t>(n);
    }
    crypto_generichash_final(&blake, hashes.Blake2b, sizeof hashes.Blake2b);
    hashes.Sha256 = sha.FinishHex();
    return hashes;
}

// The ".minisig" text of a pre-hashed "ED" signature over `hash`.
std::string SignatureText(const std::uint8_t* hash, std::size_t hashSize, const SecretKey& key,
                          const std::string& trustedComment) {
    // "ED" || key id || Ed25519 signature of the hash.
    std::uint8_t signature[2 + 8 + crypto_sign_BYTES];
    // "ED" tells a verifier that the hash was signed; "Ed" would mean the file's own bytes. With 2
    // + 8 + 64 = 74 bytes, the Base64 line has 100 characters.
    signature[0] = 'E';
    signature[1] = 'D';
    std::memcpy(signature + 2, key.KeyId.data(), 8);
    crypto_sign_detached(signature + 10, nullptr, hash, hashSize, key.Key.data());

    // The global signature binds the trusted comment to this signature.
    std::vector<std::uint8_t> global(signature + 10, signature + sizeof signature);
    // The comment goes in without its "trusted comment: " label or a line end: a comment of 10
    // characters gives 64 + 10 = 74 signed bytes.
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    std::uint8_t globalSignature[crypto_sign_BYTES];
    crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(), key.Key.data());

    // A verifier reads this line by line, so a line break inside the trusted comment would shift
    // the global signature out of its place.
    return "untrusted comment: signature from rw-publish secret key\n" +
           Base64(signature, sizeof signature) + "\ntrusted comment: " + trustedComment + "\n" +
           Base64(globalSignature, sizeof globalSignature) + "\n";
}

}  // namespace

Result<SignedFile> SignFile(const std::string& path, const SecretKey& key,
                            const std::string& trustedComment) {
    // A repeated call returns 1, which is fine; only a negative result is a failure.
    if (sodium_init() < 0) return Outcome::Failure("the signature library failed to start");
    int error = 0;
    const auto hashes = HashFile(path, error);
    if (!hashes) return Outcome::Failure("cannot read \"" + path + "\": " + std::strerror(error));
    return SignedFile{SignatureText(hashes->Blake2b, sizeof hashes->Blake2b, key, trustedComment),
                      hashes->Size, hashes->Sha256};
}

Result<std::string> SignText(const std::string& text, const SecretKey& key,
                             const std::string& trustedComment) {
    if (sodium_init() < 0) return Outcome::Failure("the signature library failed to start");
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    // Gives the same hash as HashFile does for a file with these bytes, so either way of signing
    // suits the same verifier.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const std::uint8_t*>(text.data()),
                       text.size(), nullptr, 0);
    return SignatureText(hash, sizeof hash, key, trustedComment);
}

}  // namespace rw::publish
