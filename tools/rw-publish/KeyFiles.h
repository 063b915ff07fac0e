// Publisher keys in minisign's file formats, so minisign and rw-publish share keys both ways.
//
//   public key file: "untrusted comment: ..." line, then base64("Ed" || key id[8] || pk[32])
//   secret key file: "untrusted comment: ..." line, then base64("Ed" || kdf || "B2" ||
//     salt[32] || opslimit[8 LE] || memlimit[8 LE] || (key id[8] || sk[64] || checksum[32]))
//   kdf "Sc": the bracketed part is XORed with scrypt(password, salt, opslimit, memlimit)
//   (crypto_pwhash_scryptsalsa208sha256); kdf "\0\0": stored as it is. The checksum is
//   BLAKE2b-256("Ed" || key id || sk).
//
// Blocking file and terminal input/output on the calling thread; deriving the scrypt key
// takes about a gigabyte of memory and a few seconds, as minisign's does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Outcome.h"
#include "SecretBytes.h"

namespace rw::publish {

struct PublicKey {
    std::array<std::uint8_t, 8> KeyId{};
    std::array<std::uint8_t, 32> Key{};
};

// A decrypted secret key with its id; the key bytes are wiped when it goes.
struct SecretKey {
    std::array<std::uint8_t, 8> KeyId{};
    SecretBytes Key{64};  // libsodium's Ed25519 secret key: seed followed by public key
};

// Bytes in base64 (the standard alphabet, padded), as the key and signature files hold them.
std::string Base64(const std::uint8_t* data, std::size_t size);

// The base64 line that release_public_key and `minisign -P` take.
std::string PublicKeyLine(const PublicKey& key);

// Makes a key pair and writes name + ".pub" and name + ".key" (for its owner's eyes alone).
// Encrypts the secret key with password unless it is empty. Refuses existing files unless
// overwrite.
Result<PublicKey> GenerateKeyFiles(const std::string& name, const SecretBytes& password,
                                   bool overwrite);

// Reads a secret key file. When it is encrypted, asks for the password (Password.h) and
// fails with "wrong password" when the checksum does not match afterwards.
Result<SecretKey> LoadSecretKey(const std::string& path);

// A key from a public key file, or from the base64 line itself.
Result<PublicKey> LoadPublicKey(const std::string& fileOrLine);

}  // namespace rw::publish
