// What a release folder may hold: only files the updater installs as they lie there. Reads
// the disk; blocking, calling thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

// Fails, naming the first offender, for a symbolic link that leads outside the folder (its
// target's content would be published, /etc/passwd as readily as anything) and for a name
// holding "\", which the updater reads as a folder separator. Links that stay inside are
// packed as the files they lead to.
Outcome CheckReleaseFolder(const std::string& folder);

}  // namespace rw::publish
