// Whether a download server really serves a published release: each file the action list
// names, and its signature, fetched from the server as the updater fetches it (GET of the
// server's address + filedir + "/" + name), must answer 200 with the published size; a
// signature must be the published one byte for byte. Blocking network access on the calling
// thread; every request ends by itself (connect and low-speed limits).
#pragma once

#include <string>
#include <vector>

#include "Outcome.h"

namespace rw::publish {

// A file of the release: its name below the release folder and its published path.
struct PublishedFile {
    std::string Name;
    std::string Path;
};

// On success, a line per file checked; fails at the first file the server does not serve
// as published, naming its address and what the server answered.
Result<std::string> CheckServedRelease(const std::string& serverUrl, const std::string& downloadDir,
                                       const std::vector<PublishedFile>& files);

}  // namespace rw::publish
