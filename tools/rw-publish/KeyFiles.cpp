/*
 * Turns Ed25519 key pairs into two-line text files and back. Generating fills one fixed-layout
 * buffer with header, salt, cost limits and secret part, XORs the secret part with a password
 * stream when there is a password, and writes it as base64. Loading runs the same steps backwards:
 * decode, check the markers, XOR again, then compare the checksum, which is the only step that
 * tells a right password from a wrong one. The size constants and the offsets derived from them
 * are shared by both directions, so a change to one side must be made to the other.
 */
#include "KeyFiles.h"

#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "Password.h"
#include "TextFiles.h"
#include "platform/Utf8Path.h"

namespace rw::publish {
namespace {

// minisign's scrypt cost for new keys ("sensitive"): what `minisign -G` uses.
constexpr std::uint64_t kOpsLimit = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
constexpr std::uint64_t kMemLimit = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;
// A key file may declare its own cost; far beyond minisign's is no key of ours to open.
constexpr std::uint64_t kMaxOpsLimit = 4 * kOpsLimit;
// 64-bit, because four times scrypt's one-gigabyte limit no longer fits in 32 bits.
constexpr std::uint64_t kMaxMemLimit = 4 * kMemLimit;

constexpr std::size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;  // 32
// 104 bytes: the id at offset 0, the secret key at 8, the checksum at 72. The literal offsets in
// the functions below rely on this order.
constexpr std::size_t kSecretPartSize = 8 + 64 + 32;  // key id, secret key, checksum
// 158 bytes: three two-byte markers, the salt at offset 6, the two limits at 38 and 46, the secret
// part at 54.
constexpr std::size_t kSecretFileSize = 2 + 2 + 2 + kSaltSize + 8 + 8 + kSecretPartSize;
constexpr std::size_t kPublicFileSize = 2 + 8 + 32;

// Prints the id as a little-endian number, so the last byte comes first: the bytes 01 02 03 04 05
// 06 07 08 give "0807060504030201".
std::string KeyIdHex(const std::array<std::uint8_t, 8>& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += kHex[*it >> 4];
        text += kHex[*it & 0x0F];
    }
    return text;
}

// Decodes exactly `size` bytes of base64 into out; false on anything else.
bool DecodeBase64(const std::string& text, std::uint8_t* out, std::size_t size) {
    // The few spare bytes let slightly overlong input decode, so that the length comparison
    // rejects it; much longer input already fails in the decoder.
    std::vector<std::uint8_t> buffer(size + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character it cannot use and still reports
    // success. Comparing end with the end of the text is what rejects trailing characters.
    const bool ok =
        sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        end == text.data() + text.size() && length == size;
    if (ok) std::memcpy(out, buffer.data(), size);
    // The buffer may have held an unencrypted secret key, so it is wiped on failure too.
    sodium_memzero(buffer.data(), buffer.size());
    return ok;
}

void StoreLe64(std::uint8_t* out, std::uint64_t value) {
    // Lowest byte first, whatever the machine's own order: 0x0102 is stored as 02 01 followed by
    // six zeros.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t LoadLe64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

// Covers the plain id and key, so it has to run before the password is applied when writing and
// after it when reading. The out buffer takes 32 bytes.
void Checksum(const std::uint8_t* keyId, const std::uint8_t* secret, std::uint8_t* out) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&state, keyId, 8);
    crypto_generichash_update(&state, secret, 64);
    crypto_generichash_final(&state, out, 32);
}

// XORs the key id, secret key and checksum with the scrypt stream of the password.
bool ApplyPassword(std::uint8_t* part, const SecretBytes& password, const std::uint8_t* salt,
                   std::uint64_t opsLimit, std::uint64_t memLimit) {
    // The stream is exactly as long as the secret part. When scrypt fails, for instance for lack
    // of memory, part is still unchanged.
    SecretBytes stream(kSecretPartSize);
    if (crypto_pwhash_scryptsalsa208sha256(
            stream.data(), stream.size(), reinterpret_cast<const char*>(password.data()),
            password.size(), salt, opsLimit, static_cast<std::size_t>(memLimit)) != 0)
        return false;
    // XOR undoes itself, so the same call encrypts a new key and decrypts a stored one. A wrong
    // password raises no error here; it only leaves noise in part.
    for (std::size_t i = 0; i < kSecretPartSize; ++i) part[i] ^= stream.data()[i];
    return true;
}

// The second line of a key file (the first is its untrusted comment).
Result<std::string> KeyLine(const std::string& path) {
    auto text = ReadWholeFile(path);
    if (!text) return Outcome::Failure(text.Message);
    std::istringstream lines(*text);
    std::string comment, line;
    if (!std::getline(lines, comment) || !comment.starts_with("untrusted comment:") ||
        !std::getline(lines, line))
        return Outcome::Failure("\"" + path + "\" is not a minisign key file");
    // A file saved with Windows line ends keeps a carriage return after getline, which the strict
    // decoder would refuse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string Base64(const std::uint8_t* data, std::size_t size) {
    // The length macro counts the terminating zero, which the resize below cuts off again.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The 42 bytes encode to 56 characters without padding, and the leading "Ed" makes each such line
// start with "RW".
std::string PublicKeyLine(const PublicKey& key) {
    std::uint8_t bytes[kPublicFileSize];
    bytes[0] = 'E';
    bytes[1] = 'd';
    std::memcpy(bytes + 2, key.KeyId.data(), 8);
    std::memcpy(bytes + 10, key.Key.data(), 32);
    return Base64(bytes, sizeof bytes);
}

Result<PublicKey> GenerateKeyFiles(const std::string& name, const SecretBytes& password,
                                   bool overwrite) {
    if (sodium_init() < 0) return Outcome::Failure("the signature library failed to start");
    const std::string pubPath = name + ".pub";
    const std::string keyPath = name + ".key";
    // Both names are checked before anything is generated or written, so one existing file stops
    // the whole run and leaves the other untouched.
    for (const std::string& path : {pubPath, keyPath}) {
        std::error_code error;
        if (!overwrite && std::filesystem::exists(Utf8Path(path), error))
            return Outcome::Failure("\"" + path + "\" exists already; use --force to replace it");
    }

    PublicKey pub;
    SecretKey secret;
    randombytes_buf(pub.KeyId.data(), pub.KeyId.size());
    // The same random id goes into both files; it ties the two halves together and is not derived
    // from the key.
    secret.KeyId = pub.KeyId;
    crypto_sign_keypair(pub.Key.data(), secret.Key.data());

    SecretBytes file(kSecretFileSize);
    std::uint8_t* out = file.data();
    const bool encrypt = password.size() > 0;
    std::memcpy(out, "Ed", 2);
    std::memcpy(out + 2, encrypt ? "Sc" : "\0\0", 2);
    std::memcpy(out + 4, "B2", 2);
    std::uint8_t* salt = out + 6;
    // Skips the two 8-byte limits after the salt, which puts part at offset 54.
    std::uint8_t* part = salt + kSaltSize + 16;
    std::memcpy(part, secret.KeyId.data(), 8);
    std::memcpy(part + 8, secret.Key.data(), 64);
    if (encrypt) {
        randombytes_buf(salt, kSaltSize);
        StoreLe64(salt + kSaltSize, kOpsLimit);
        StoreLe64(salt + kSaltSize + 8, kMemLimit);
        // The checksum is taken over the plain id and key and stored behind them, and only then is
        // the whole part XORed. In the other order it would not match after decryption.
        Checksum(part, part + 8, part + 72);
        if (!ApplyPassword(part, password, salt, kOpsLimit, kMemLimit))
            return Outcome::Failure("not enough memory to derive the key from the password");
    }
    // Without a password minisign leaves salt, limits and checksum zero; so do we.

    const std::string keyText = "untrusted comment: minisign " +
                                std::string(encrypt ? "encrypted " : "") + "secret key\n" +
                                Base64(file.data(), file.size()) + "\n";
    const std::string pubText = "untrusted comment: minisign public key " + KeyIdHex(pub.KeyId) +
                                "\n" + PublicKeyLine(pub) + "\n";
    std::error_code ignored;
    if (overwrite) {
        std::filesystem::remove(Utf8Path(pubPath), ignored);
        std::filesystem::remove(Utf8Path(keyPath), ignored);
    }
    // The secret file is written first; if the public one then fails, the secret file is removed
    // again so that no half pair stays behind.
    if (Outcome written = WriteNewFile(keyPath, keyText, FileReaders::OwnerOnly); !written.Ok)
        return written;
    if (Outcome written = WriteNewFile(pubPath, pubText); !written.Ok) {
        std::filesystem::remove(Utf8Path(keyPath), ignored);
        return written;
    }
    return pub;
}

Result<SecretKey> LoadSecretKey(const std::string& path) {
    if (sodium_init() < 0) return Outcome::Failure("the signature library failed to start");
    auto line = KeyLine(path);
    if (!line) return Outcome::Failure(line.Message);
    SecretBytes file(kSecretFileSize);
    const bool decoded = DecodeBase64(*line, file.data(), file.size());
    // For a key without a password this line is the secret key itself, merely encoded, so it is
    // wiped as soon as it is decoded.
    sodium_memzero(line->data(), line->size());
    const std::uint8_t* in = file.data();
    // The markers are looked at only after a successful decode; the order of the tests here and
    // below keeps it so.
    const bool scrypt = decoded && std::memcmp(in + 2, "Sc", 2) == 0;
    if (!decoded || std::memcmp(in, "Ed", 2) != 0 || std::memcmp(in + 4, "B2", 2) != 0 ||
        (!scrypt && std::memcmp(in + 2, "\0\0", 2) != 0))
        return Outcome::Failure("\"" + path +
                                "\" is not a minisign secret key; --key takes the NAME.key file "
                                "that keygen wrote (NAME.pub is the public key)");

    std::uint8_t* part = file.data() + 6 + kSaltSize + 16;
    if (scrypt) {
        const std::uint64_t opsLimit = LoadLe64(in + 6 + kSaltSize);
        const std::uint64_t memLimit = LoadLe64(in + 6 + kSaltSize + 8);
        // The limits come from the file and nothing has confirmed them yet, so they are bounded
        // before the user is asked for a password and before scrypt allocates memory by them.
        if (memLimit > kMaxMemLimit || opsLimit > kMaxOpsLimit)
            return Outcome::Failure("\"" + path +
                                    "\" asks for far more work to open than minisign's keys");
        auto password = ReadPassword("Password for " + path, false);
        if (!password) return Outcome::Failure(password.Message);
        if (!ApplyPassword(part, *password, in + 6, opsLimit, memLimit))
            return Outcome::Failure("not enough memory to derive the key from the password");
    }
    std::uint8_t expected[32];
    // Computed from the part as it now stands, decrypted or stored plain. A zero checksum is
    // accepted only for a key without password; in an encrypted file it counts as a mismatch.
    Checksum(part, part + 8, expected);
    static constexpr std::uint8_t kZero[32] = {};
    // minisign leaves the checksum of a key without password zero.
    const bool checksumOk = sodium_memcmp(expected, part + 72, 32) == 0 ||
                            (!scrypt && std::memcmp(part + 72, kZero, 32) == 0);
    if (!checksumOk)
        return Outcome::Failure(scrypt ? "wrong password for \"" + path +
                                             "\"; give the password this key was made with "
                                             "(RW_PUBLISH_PASSWORD holds it when set)"
                                       : "\"" + path + "\" is damaged (its checksum differs)");
    SecretKey key;
    std::memcpy(key.KeyId.data(), part, 8);
    std::memcpy(key.Key.data(), part + 8, 64);
    return key;
}

Result<PublicKey> LoadPublicKey(const std::string& fileOrLine) {
    std::string line = fileOrLine;
    std::error_code error;
    // An existing file wins over reading the argument as a key line. An error from the lookup
    // counts as "no file", and the text is then decoded as it is.
    if (std::filesystem::is_regular_file(Utf8Path(fileOrLine), error)) {
        auto fromFile = KeyLine(fileOrLine);
        if (!fromFile) return Outcome::Failure(fromFile.Message);
        line = *fromFile;
    }
    std::uint8_t bytes[kPublicFileSize];
    if (!DecodeBase64(line, bytes, sizeof bytes) || bytes[0] != 'E' || bytes[1] != 'd')
        return Outcome::Failure("\"" + fileOrLine +
                                "\" is neither a minisign public key file nor a key line");
    PublicKey key;
    std::memcpy(key.KeyId.data(), bytes + 2, 8);
    std::memcpy(key.Key.data(), bytes + 10, 32);
    return key;
}

}  // namespace rw::publish
