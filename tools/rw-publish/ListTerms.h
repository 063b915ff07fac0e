// The terms the action list's signature states beside the application and the version: the
// share of installations it is offered to and the channel it is published in. They sit in
// the signed comment, which old updaters read only for the application and the version, so
// a new share or channel needs a new signature and never a new list or new archives.
// Reads and writes the site; blocking, calling thread.
#pragma once

#include <filesystem>
#include <string>

#include "KeyFiles.h"
#include "Outcome.h"
#include "core/Settings.h"

namespace rw::publish {

struct ListTerms {
    int RolloutPercent = 100;
    std::string Channel = kStableChannel;
    // The releases this list replaces for installations of them ("1.1,1.2"); empty unless
    // the publisher withdrew a release.
    std::string Withdrawn;
};

// The trusted comment of an action list's signature. Every list names its share, 100
// included, so a share cannot be taken out without the key; only other channels than
// stable are named, so old updaters on stable see what they always saw.
std::string ActionListComment(const std::string& timestamp, const std::string& appName,
                              const std::string& version, const ListTerms& terms);

// The action list a request folder offers, checked against the signing key's public half.
struct PublishedList {
    std::string List;
    std::string AppName;
    std::string Version;
    std::string Timestamp;
    ListTerms Terms;
};
Result<PublishedList> ReadPublishedList(const std::filesystem::path& requestFolder,
                                        const SecretKey& key);

// Signs `list` again with `terms` (a fresh timestamp) and writes the list and its signature
// into requestFolder, each replacing what stands there at once.
Outcome WriteSignedList(const std::filesystem::path& requestFolder, const PublishedList& list,
                        const ListTerms& terms, const SecretKey& key);

// The public half of a secret key, as release_public_key takes it.
std::string PublicKeyLineOf(const SecretKey& key);

}  // namespace rw::publish
