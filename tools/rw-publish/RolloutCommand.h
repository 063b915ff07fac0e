// `rw-publish rollout`: widens the share of installations a channel's offered release goes
// to, by signing its action list again; the list and the archives stay as they are. Blocking,
// calling thread; may ask for the secret key's password on the terminal.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

struct RolloutRequest {
    std::string AppName;
    std::string SiteFolder;
    std::string SecretKeyFile;
    std::string Channel = "stable";
    int Percent = 100;
};

// What changed, for the publisher to read. Refuses a share below the one published: the
// installations inside it may have upgraded already.
Result<std::string> WidenRollout(const RolloutRequest& request);

}  // namespace rw::publish
