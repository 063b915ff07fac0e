/*
 * Signs a file in the minisign format using POSIX file calls. HashFile streams the content through
 * BLAKE2b, and SignFile signs that hash, signs the result again together with the trusted comment,
 * and returns the finished text. Errors travel as an errno value from HashFile to SignFile, which
 * puts the path and reason into words.
 */
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Signing.h"

namespace rw::publish {
namespace {

std::string Base64(const std::uint8_t* data, std::size_t size) {
    // The length libsodium gives includes the closing zero byte: 101 for 74 bytes of data. The
    // resize below cuts the string back to the 100 characters of text.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// BLAKE2b-512 of the file's bytes; nothing (and errno in error) when it cannot be read.
bool HashFile(const std::string& path, std::uint8_t (&hash)[crypto_generichash_BYTES_MAX],
              int& error) {
    // O_CLOEXEC keeps the descriptor from passing to a program started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    crypto_generichash_state state;
    // hash is a reference to an array, so sizeof gives its 64 bytes; as a pointer parameter it
    // would give the size of a pointer.
    crypto_generichash_init(&state, nullptr, 0, sizeof hash);
    std::vector<std::uint8_t> block(1 << 20);
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        // An interrupted read has delivered nothing, so repeating it neither skips nor doubles any
        // bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before the close below, which may set errno itself. Leaving by break and not
            // by return makes sure the descriptor is closed.
            error = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    // After a failed read the hash stays unset, so a caller must not use it unless the result is
    // true.
    if (ok) crypto_generichash_final(&state, hash, sizeof hash);
    return ok;
}

}  // namespace

Result<std::string> SignFile(const std::string& path, const SecretKey& key,
                             const std::string& trustedComment) {
    // Must succeed before the hashing and signing below; a negative result means libsodium cannot
    // be used.
    if (sodium_init() < 0) return Outcome::Failure("the signature library failed to start");
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    int error = 0;
    if (!HashFile(path, hash, error))
        return Outcome::Failure("cannot read \"" + path + "\": " + std::strerror(error));

    // "ED" || key id || Ed25519 signature of the hash.
    std::uint8_t signature[2 + 8 + crypto_sign_BYTES];
    signature[0] = 'E';
    signature[1] = 'D';
    // The key id fills bytes 2 to 9, and the signature starts at byte 10. A verifier uses the id
    // to tell which public key belongs to the signature.
    std::memcpy(signature + 2, key.KeyId.data(), 8);
    crypto_sign_detached(signature + 10, nullptr, hash, sizeof hash, key.Key.data());

    // The global signature binds the trusted comment to this signature.
    std::vector<std::uint8_t> global(signature + 10, signature + sizeof signature);
    // The second signature covers the 64 signature bytes followed by the comment text, so changing
    // either one makes it invalid. The two-letter tag and the key id are not part of it.
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    std::uint8_t globalSignature[crypto_sign_BYTES];
    crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(), key.Key.data());

    // The first line is not covered by either signature; the comment on the third line is covered
    // by the signature on the fourth.
    return "untrusted comment: signature from rw-publish secret key\n" +
           Base64(signature, sizeof signature) + "\ntrusted comment: " + trustedComment + "\n" +
           Base64(globalSignature, sizeof globalSignature) + "\n";
}

}  // namespace rw::publish
