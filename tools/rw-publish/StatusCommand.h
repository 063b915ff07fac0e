// `rw-publish status`: what a site offers an application in each channel: the version and
// its date, the share of installations it is offered to, the archives and deltas with their
// sizes, and whether every signature verifies against the publisher's public key. Reads the
// site; blocking, calling thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

// The report; a failure carrying the report when a signature does not verify or a file is
// missing.
Result<std::string> SiteStatus(const std::string& siteFolder, const std::string& appName,
                               const std::string& keyFileOrLine);

}  // namespace rw::publish
