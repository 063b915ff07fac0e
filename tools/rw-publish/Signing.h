// Signs a release archive the way `minisign -S` does by default: the pre-hashed "ED"
// signature over the file's BLAKE2b-512, a trusted comment, and the global signature over
// signature and trusted comment. Reads the file in pieces; blocking, calling thread.
#pragma once

#include <string>

#include "KeyFiles.h"
#include "Outcome.h"

namespace rw::publish {

// The text of the ".minisig" file for path. trustedComment must be one line.
Result<std::string> SignFile(const std::string& path, const SecretKey& key,
                             const std::string& trustedComment);

}  // namespace rw::publish
