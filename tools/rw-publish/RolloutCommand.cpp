/*
 * Raises the percentage of installations that get the release a channel offers now. The
 * application name and channel lead to the folder of the published list, the secret key is loaded,
 * and the list is read with that key. The checks on channel and percentage then run against what
 * was read, and the list is written and signed again with one term changed. Nothing is written
 * before the checks have passed.
 */
#include "RolloutCommand.h"

#include "KeyFiles.h"
#include "ListTerms.h"
#include "ReleaseNames.h"
#include "SiteLayout.h"
#include "platform/Utf8Path.h"

namespace rw::publish {

Result<std::string> WidenRollout(const RolloutRequest& request) {
    auto folder = AppFolderName(request.AppName);
    if (!folder) return Outcome::Failure(folder.Message);
    const std::filesystem::path requests =
        ChannelFolder(Utf8Path(request.SiteFolder) / *folder, request.Channel);
    // Loaded before the list is read, because reading it takes the key too.
    auto key = LoadSecretKey(request.SecretKeyFile);
    if (!key) return Outcome::Failure(key.Message);
    auto published = ReadPublishedList(requests, *key);
    if (!published) return Outcome::Failure(published.Message);
    const std::string release = "\"" + request.AppName + "\" " + published->Version;
    // The terms in the list decide which channel the release belongs to, not the folder they were
    // found in.
    if (published->Terms.Channel != request.Channel)
        return Outcome::Failure("the " + request.Channel + " channel offers " + release +
                                " of the " + published->Terms.Channel +
                                " channel; widen it there");
    const int current = published->Terms.RolloutPercent;
    // With 25 published, a request for 10 fails here, 25 returns below without signing anything,
    // and 50 goes on to be signed.
    if (request.Percent < current)
        return Outcome::Failure(release + " is offered to " + std::to_string(current) +
                                "% already; a rollout only widens, since installations inside "
                                "that share may have upgraded (publish a newer release to stop "
                                "this one)");
    if (request.Percent == current)
        return release + " is offered to " + std::to_string(current) + "% already\n";
    // Starts from a copy of the published terms, so that the others are passed on as they were
    // read.
    ListTerms terms = published->Terms;
    terms.RolloutPercent = request.Percent;
    if (Outcome ok = WriteSignedList(requests, *published, terms, *key); !ok.Ok)
        return Outcome::Failure(ok.Message);
    return release + " is offered to " + std::to_string(request.Percent) +
           "% of installations (was " + std::to_string(current) + "%)\n";
}

}  // namespace rw::publish
