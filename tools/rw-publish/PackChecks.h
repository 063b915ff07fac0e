// What `pack` refuses before a byte is written or a password asked: the request's names,
// servers and list entries, the notes' kind, the release folder, and what the site already
// offers. Reads the disk; blocking, calling thread.
#pragma once

#include <string>

#include "Outcome.h"
#include "PackCommand.h"

namespace rw::publish {

// Checks the request for the application folder `folder`; on success, the notes' extension
// (".rtf" or ".txt", lower case).
Result<std::string> CheckPackRequest(const PackRequest& request, const std::string& folder);

}  // namespace rw::publish
