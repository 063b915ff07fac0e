// `rw-publish verify SITE/<app>`: checks a published application as the updater will see
// it: request 1 names the version whose folder request 3 points at, every archive request 3
// names is there and its signature verifies against the given public key. Blocking, reads
// the disk; calling thread.
#pragma once

#include <string>
#include <vector>

#include "Outcome.h"

namespace rw::publish {

// keyFileOrLine: a minisign public key file or its base64 line. With serverUrls, also checks
// that each of those download servers serves every file the action list names, as published
// (ServedReleaseCheck.h). Returns a report of what was checked.
Result<std::string> VerifyApplication(const std::string& appFolder,
                                      const std::string& keyFileOrLine,
                                      const std::vector<std::string>& serverUrls = {});

}  // namespace rw::publish
