// What one channel of an application offers: its request files (request 1 to 4) in the
// channel's folder. Copying them offers the same release, signed list and all, in another
// channel. Blocking disk access on the calling thread.
#pragma once

#include <filesystem>

#include "Outcome.h"

namespace rw::publish {

// Offers in `to` what `from` offers: the description, the signed list and its signature
// unless withoutList (the caller signs a list of its own there), and request 1 last, as it
// announces the release. Each file replaces its old one at once.
Outcome CopyOffer(const std::filesystem::path& from, const std::filesystem::path& to,
                  bool withoutList = false);

// After stable began offering `version` in appFolder: every other channel that offers an
// older release offers stable's instead, since a channel sees the newest of its own and
// stable's. The channels changed, for the publisher to read.
Result<std::string> CarryStableIntoChannels(const std::filesystem::path& appFolder,
                                            const std::string& version);

}  // namespace rw::publish
