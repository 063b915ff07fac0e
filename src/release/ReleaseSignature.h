// Release authenticity: checks a release archive against the publisher's minisign signature
// (the archive's name + ".minisig", beside it) and the public keys of the settings
// (release_public_key). Ed25519 over the file ("Ed") or over its BLAKE2b-512 ("ED"); the
// trusted comment's global signature is checked too.
//
// Contract: no windows, no shared state; any thread. VerifyReleaseArchive blocks while it
// reads the archive (whole into memory for the legacy "Ed" form, in pieces for "ED").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>


inline constexpr const char* kSignatureSuffix = ".minisig";

struct PublisherKey {
    std::array<std::uint8_t, 8> KeyId{};
    std::array<std::uint8_t, 32> PublicKey{};
};

// The keys of a release_public_key value: base64 key lines (as minisign prints them) separated
// by commas or blanks. Nothing when a part is not such a key; badPart then receives it.
// An empty value gives an empty list.
std::optional<std::vector<PublisherKey>> ParsePublisherKeys(const std::string& setting,
                                                            std::string* badPart = nullptr);

struct MinisignSignature {
    bool Prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512
    std::array<std::uint8_t, 8> KeyId{};
    std::array<std::uint8_t, 64> Signature{};
    std::string TrustedComment;  // without the "trusted comment: " prefix
    std::array<std::uint8_t, 64> GlobalSignature{};
};

// The four lines of a ".minisig" file; nothing when they are not well formed.
std::optional<MinisignSignature> ParseMinisignSignature(const std::string& text);

// A key id as minisign shows it: upper-case hex, last byte first, no leading zeros.
std::string KeyIdText(const std::array<std::uint8_t, 8>& keyId);

struct SignatureVerdict {
    bool Verified = false;
    std::string Message;         // why not, naming the archive; empty when verified
    std::string TrustedComment;  // of a verified signature: what the publisher bound to it
};

// Checks archivePath against archivePath + ".minisig" with the keys of keySetting (the raw
// release_public_key value). archiveName is how messages name the archive. A signature by
// any of the keys passes.
SignatureVerdict VerifyReleaseArchive(const std::string& archivePath,
                                      const std::string& archiveName,
                                      const std::string& keySetting);


// Checks `bytes` as received against `signatureText` (what a ".minisig" file holds); name is
// how messages name them.
SignatureVerdict VerifySignedBytes(const std::string& bytes, const std::string& signatureText,
                                   const std::string& name, const std::string& keySetting);

// Checks only the trusted comment of `signatureText` (its global signature) with the keys of
// keySetting, without the signed bytes: what the publisher said of a file not yet fetched.
SignatureVerdict VerifySignedComment(const std::string& signatureText, const std::string& name,
                                     const std::string& keySetting);
