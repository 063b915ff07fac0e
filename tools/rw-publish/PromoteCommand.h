// `rw-publish promote`: moves the release a channel offers to stable without packing it
// again: the same archives and their signatures, the same list, signed anew for stable.
// Blocking, calling thread; may ask for the secret key's password on the terminal.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

struct PromoteRequest {
    std::string AppName;
    std::string SiteFolder;
    std::string SecretKeyFile;
    std::string From = "beta";
    int RolloutPercent = 100;  // the share of stable installations offered it
};

// What was promoted, for the publisher to read.
Result<std::string> Promote(const PromoteRequest& request);

}  // namespace rw::publish
