// `rw-publish remove SITE/APP --version V`: removes an old release of an application from
// the site, with the deltas that lead from it. The release the site offers now is refused,
// and so is its delta from V: installations still at V take it, and the signed action list
// names it. Blocking, reads and writes the site; calling thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

// On success, a report of what was removed.
Result<std::string> RemoveRelease(const std::string& appFolder, const std::string& version);

}  // namespace rw::publish
