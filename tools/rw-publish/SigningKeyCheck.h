// Which keys may sign the next release of an application: those its installations trust.
// They trust the key that signed the release the site offers now, and the keys that release
// handed on (its "release_public_key"); any other key needs the publisher's word that the
// installations know it (--new-key). Reads the site; blocking, calling thread.
#pragma once

#include <string>
#include <vector>

#include "KeyFiles.h"
#include "Outcome.h"

namespace rw::publish {

// Fails, saying what to do, when `key` is none of the keys the installations of the release
// offered in appFolder trust and newKeyGiven is false. A folder without a signed release
// takes any key.
Outcome CheckSigningKey(const std::string& appFolder, const SecretKey& key,
                        const std::string& keyFile, bool newKeyGiven);

// The release_public_key value a release hands on: the key lines of `keys` (public key files
// or lines), separated by commas; fails naming one that is no key.
Result<std::string> TrustedKeyList(const std::vector<std::string>& keys);

}  // namespace rw::publish
