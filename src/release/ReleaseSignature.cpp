/*
 * Checks minisign signatures with libsodium against the publisher keys of a setting: for an
 * archive on disk, for bytes in memory, or for a trusted comment alone. Each of these three entry
 * points calls KeySettingFault first, which initialises libsodium and makes sure the setting
 * parses to at least one key; the later steps rely on both. The first two then share
 * VerifySignature and differ in the callback that supplies the signed message. The key id in the
 * signature picks the key, and a verdict carries the trusted comment only when its checks have
 * passed.
 */
#include "release/ReleaseSignature.h"

#include <sodium.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/StepOutcome.h"
#include "platform/FileStream.h"

namespace {

// The blank at the end belongs to both prefixes: a line without it is refused, and the trusted
// comment starts right behind it.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A real signature file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxSignatureFile = 64 * 1024;
constexpr std::size_t kReadBlock = 1 << 20;

// A file opened for reading, with the cause of its last failure.
class ReadFile {
  public:
    // Does not throw on failure: callers test IsOpen() and take the cause from Error(), which
    // keeps errno from being overwritten by later calls.
    explicit ReadFile(const std::string& path) {
        if (!file_.OpenForReading(path)) error_ = errno;
    }
    bool IsOpen() const { return file_.IsOpen(); }
    int Error() const { return error_; }
    // Reads up to size bytes; -1 on an error (Error() tells which).
    std::ptrdiff_t Read(void* buffer, std::size_t size) {
        const std::ptrdiff_t n = file_.Read(buffer, size);
        if (n < 0) error_ = errno;
        return n;
    }

  private:
    TFileStream file_;
    int error_ = 0;
};

// The decoded bytes of a base64 text (standard alphabet, with padding) of exactly N bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> DecodeExactly(std::string_view text) {
    // A longer text either overflows this buffer, which sodium reports, or shows up as a wrong
    // length. For N = 42, 56 characters are right, while 60 decode to 45 bytes, which fit but fail
    // the length test.
    std::array<std::uint8_t, N + 3> buffer{};  // room to see that the text holds more than N
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium stops at the first foreign character without failing, so `end`
    // must be compared with the text's end to refuse trailing characters.
    if (sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != N)
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), buffer.data(), N);
    return out;
}

// The views point into `text`, which must outlive them. A newline ends a line and opens no further
// one: "a\nb\n" gives two lines. One "\r" before it is dropped, so files with Windows line ends
// parse alike.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}


// Reads a small file whole; nothing when it is missing, unreadable or too large. error
// receives errno, or EFBIG for a file that is too large.
std::optional<std::string> ReadSmallFile(const std::string& path, int& error) {
    ReadFile file(path);
    if (!file.IsOpen()) {
        error = file.Error();
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const std::ptrdiff_t n = file.Read(buffer, sizeof buffer);
        if (n < 0) {
            error = file.Error();
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Tested after each block, so at most 4096 bytes beyond the limit are ever held, whatever
        // the file's size; exactly 65,536 bytes still pass.
        if (text.size() > kMaxSignatureFile) {
            error = EFBIG;
            return std::nullopt;
        }
    }
}

// What the archive's signature covers: the whole file ("Ed") or its BLAKE2b-512 ("ED").
// Nothing when the archive cannot be read; error receives errno.
std::optional<std::vector<std::uint8_t>> SignedMessage(const std::string& path, bool prehashed,
                                                       int& error) {
    ReadFile file(path);
    if (!file.IsOpen()) {
        error = file.Error();
        return std::nullopt;
    }
    // The prehashed form needs only this 1 MiB block however large the archive is; the other form
    // has to collect the whole file in memory, since the signature covers the bytes themselves.
    std::vector<std::uint8_t> block(kReadBlock);
    crypto_generichash_state state;
    if (prehashed) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> whole;
    while (true) {
        const std::ptrdiff_t n = file.Read(block.data(), block.size());
        if (n < 0) {
            error = file.Error();
            return std::nullopt;
        }
        if (n == 0) break;
        if (prehashed)
            crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(n));
        else
            whole.insert(whole.end(), block.begin(), block.begin() + n);
    }
    if (!prehashed) return whole;
    // The length must equal the one given to init, as it enters the BLAKE2b result.
    // VerifySignedBytes uses the same 64 bytes and no key, so both give the same hash for the same
    // content.
    std::vector<std::uint8_t> hash(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

}  // namespace

std::optional<std::vector<PublisherKey>> ParsePublisherKeys(const std::string& setting,
                                                            std::string* badPart) {
    // Keys may be separated by any run of commas and white space. One malformed key rejects the
    // whole setting, while a setting without any key yields an empty list, which KeySettingFault
    // reports separately.
    std::vector<PublisherKey> keys;
    std::string_view rest = setting;
    constexpr std::string_view kSeparators = ", \t\r\n";
    while (true) {
        const std::size_t start = rest.find_first_not_of(kSeparators);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(kSeparators);
        const std::string_view part = rest.substr(0, end);
        const auto bytes = DecodeExactly<42>(part);
        // The 42 bytes are two of algorithm, eight of key id and 32 of Ed25519 key, hence the
        // offsets 2 and 10 below. Keys are marked "Ed" even when the signatures made with them are
        // prehashed.
        if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
            if (badPart) *badPart = std::string(part);
            return std::nullopt;
        }
        PublisherKey key;
        std::memcpy(key.KeyId.data(), bytes->data() + 2, key.KeyId.size());
        std::memcpy(key.PublicKey.data(), bytes->data() + 10, key.PublicKey.size());
        keys.push_back(key);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return keys;
}

// Only takes the text apart; nothing is verified here. It needs exactly four lines: untrusted
// comment, signature, trusted comment, global signature. The untrusted comment is dropped, since
// no signature covers it.
std::optional<MinisignSignature> ParseMinisignSignature(const std::string& text) {
    std::vector<std::string_view> lines = Lines(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    const auto signature = DecodeExactly<74>(lines[1]);
    const auto global = DecodeExactly<64>(lines[3]);
    // The 74 bytes are two of algorithm, eight of key id and 64 of signature. The second letter
    // decides what was signed: "D" the file's hash, "d" the file itself; any other is refused.
    if (!signature || !global || (*signature)[0] != 'E') return std::nullopt;
    MinisignSignature out;
    if ((*signature)[1] == 'D')
        out.Prehashed = true;
    else if ((*signature)[1] != 'd')
        return std::nullopt;
    std::memcpy(out.KeyId.data(), signature->data() + 2, out.KeyId.size());
    std::memcpy(out.Signature.data(), signature->data() + 10, out.Signature.size());
    // Must stay byte for byte as it stands in the file, because the global signature covers it;
    // trimming it here would make CommentVerifies fail.
    out.TrustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    out.GlobalSignature = *global;
    return out;
}

// The id is stored with its lowest byte first, so it is printed from the back, without leading
// zeros: the bytes 01 02 followed by six zero bytes read "201".
std::string KeyIdText(const std::array<std::uint8_t, 8>& keyId) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = keyId.rbegin(); it != keyId.rend(); ++it) {
        text += kHex[*it >> 4];
        text += kHex[*it & 0x0F];
    }
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

namespace {

// Whether the trusted comment is signed together with the signature it follows.
bool CommentVerifies(const MinisignSignature& signature, const PublisherKey& key) {
    // The global signature covers the 64 signature bytes followed by the comment, in this order,
    // so a comment cannot be moved to another file's signature.
    std::vector<std::uint8_t> global(signature.Signature.begin(), signature.Signature.end());
    global.insert(global.end(), signature.TrustedComment.begin(), signature.TrustedComment.end());
    return crypto_sign_verify_detached(signature.GlobalSignature.data(), global.data(),
                                       global.size(), key.PublicKey.data()) == 0;
}

// The message a signature covers, given its form; none when it cannot be had (`why` then
// names the cause).
using SignedMessageOf =
    std::function<std::optional<std::vector<std::uint8_t>>(bool prehashed, std::string& why)>;

// Checks a signature whose text has been read against the keys of keySetting; name is how
// messages name what was signed, kind what it is ("archive").
SignatureVerdict VerifySignature(const std::string& name, const char* kind,
                                 const std::string& signatureText, const std::string& keySetting,
                                 const SignedMessageOf& messageOf) {
    const auto refuse = [](std::string message) { return SignatureVerdict{false, message, {}}; };
    const auto signature = ParseMinisignSignature(signatureText);
    if (!signature) return refuse("The signature of " + name + " is malformed");

    std::string badKey;
    // The callers have run KeySettingFault on the same setting, so there is a list to dereference
    // below. A new caller must do so too.
    const auto keys = ParsePublisherKeys(keySetting, &badKey);
    const PublisherKey* key = nullptr;
    // The id is only a hint as to which key to try; the proof is the verification with that key
    // further down.
    for (const PublisherKey& candidate : *keys)
        if (candidate.KeyId == signature->KeyId) key = &candidate;
    if (!key)
        // Words the status box shows: most often the publisher rotated keys and this
        // installation missed the release that brought the new one.
        return refuse(name + " is signed with a key this installation does not trust: key " +
                      KeyIdText(signature->KeyId) +
                      ", which is not a configured publisher key (release_public_key in "
                      "[server]); if the publisher changed keys, add the new key there");

    std::string why;
    // Asked for only once the signature parses and its key is known, so a large archive is not
    // read in vain. The form comes from the signature, as the callback has to know whether to
    // hash.
    const auto message = messageOf(signature->Prehashed, why);
    if (!message) return refuse(name + " cannot be read (" + why + ")");
    if (crypto_sign_verify_detached(signature->Signature.data(), message->data(), message->size(),
                                    key->PublicKey.data()) != 0)
        return refuse("The signature of " + name +
                      " does not match: the " + kind + " is damaged or was altered");

    // The first signature does not cover the comment, so it needs this second check before callers
    // may rely on the names and versions in it.
    if (!CommentVerifies(*signature, *key))
        return refuse("The trusted comment of the signature of " + name + " does not verify");
    return {true, {}, signature->TrustedComment};
}

// Why the keys of keySetting cannot check anything; empty when they can.
std::string KeySettingFault(const std::string& name, const std::string& keySetting) {
    // libsodium must be initialised before its other functions are used. Repeated calls are
    // harmless: they return 1, and only a negative value is a failure.
    if (sodium_init() < 0) return "Cannot check " + name + ": the signature library failed";
    std::string badKey;
    const auto keys = ParsePublisherKeys(keySetting, &badKey);
    if (!keys)
        return "Cannot check " + name +
               ": the publisher key setting release_public_key holds a malformed key " +
               Quoted(badKey);
    if (keys->empty())
        return "Cannot check " + name +
               ": the updater has no publisher key configured (release_public_key)";
    return {};
}

}  // namespace

SignatureVerdict VerifyReleaseArchive(const std::string& archivePath,
                                      const std::string& archiveName,
                                      const std::string& keySetting) {
    const std::string name = Quoted(archiveName);
    if (std::string fault = KeySettingFault(name, keySetting); !fault.empty())
        return {false, std::move(fault), {}};
    int error = 0;
    // The signature is looked for beside the archive, under the archive's full path with the
    // suffix appended; archiveName serves the messages only.
    const auto text = ReadSmallFile(archivePath + kSignatureSuffix, error);
    if (!text)
        return {false,
                name + " has no usable signature: " + Quoted(archiveName + kSignatureSuffix) +
                    " cannot be read (" + std::strerror(error) + ")",
                {}};
    // The callback runs before VerifySignature returns, so it may capture locals by reference. It
    // reuses `error`, which is free again once the signature has been read.
    return VerifySignature(name, "archive", *text, keySetting, [&](bool prehashed, std::string& why) {
        const auto message = SignedMessage(archivePath, prehashed, error);
        if (!message) why = std::strerror(error);
        return message;
    });
}

SignatureVerdict VerifySignedBytes(const std::string& bytes, const std::string& signatureText,
                                   const std::string& name, const std::string& keySetting) {
    const std::string quoted = Quoted(name);
    if (std::string fault = KeySettingFault(quoted, keySetting); !fault.empty())
        return {false, std::move(fault), {}};
    return VerifySignature(quoted, "file", signatureText, keySetting,
                           [&](bool prehashed, std::string&) {
        std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
        // The bytes are already in memory, so this callback cannot fail and leaves its `why`
        // unused. The unhashed form returns the message itself, the other its BLAKE2b-512.
        if (!prehashed) return std::optional(message);
        std::vector<std::uint8_t> hash(crypto_generichash_BYTES_MAX);
        crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
        return std::optional(hash);
    });
}

// Checks the global signature alone, without the signed file. A good verdict shows that the
// publisher's key signed this comment together with this signature; it says nothing about the
// content of any file, which still has to pass one of the other two checks.
SignatureVerdict VerifySignedComment(const std::string& signatureText, const std::string& name,
                                     const std::string& keySetting) {
    const std::string quoted = Quoted(name);
    if (std::string fault = KeySettingFault(quoted, keySetting); !fault.empty())
        return {false, std::move(fault), {}};
    const auto signature = ParseMinisignSignature(signatureText);
    if (!signature) return {false, "The signature of " + quoted + " is malformed", {}};
    const auto keys = ParsePublisherKeys(keySetting);
    for (const PublisherKey& key : *keys)
        if (key.KeyId == signature->KeyId) {
            // A comment that fails under the key with the matching id ends the search with a
            // refusal; keys with other ids are not tried.
            if (!CommentVerifies(*signature, key))
                return {false,
                        "The trusted comment of the signature of " + quoted + " does not verify",
                        {}};
            return {true, {}, signature->TrustedComment};
        }
    return {false,
            quoted + " is signed with a key this installation does not trust: key " +
                KeyIdText(signature->KeyId),
            {}};
}
