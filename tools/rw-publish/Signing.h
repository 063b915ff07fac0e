// Signs a release archive, or the action list, the way `minisign -S` does by default: the
// pre-hashed "ED" signature over the BLAKE2b-512 of the bytes, a trusted comment, and the
// global signature over signature and trusted comment. Reads a file in pieces; blocking,
// calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "KeyFiles.h"
#include "Outcome.h"

namespace rw::publish {

// A signed file: the text of its ".minisig" file, and the size and SHA-256 (lower-case hex)
// that the action list names.
struct SignedFile {
    std::string Signature;
    std::uint64_t Size = 0;
    std::string Sha256;
};

// Signs the file at path; trustedComment must be one line.
Result<SignedFile> SignFile(const std::string& path, const SecretKey& key,
                            const std::string& trustedComment);

// The text of the ".minisig" file for `text`; trustedComment must be one line.
Result<std::string> SignText(const std::string& text, const SecretKey& key,
                             const std::string& trustedComment);

}  // namespace rw::publish
