/*
 * Takes the list found in one channel's folder and writes it, with new terms and a new signature,
 * into the application's own folder, which serves stable. The checks in Promote all come before
 * WriteSignedList, so a release they refuse is never written to stable. One key serves both for
 * reading the list and for signing it.
 */
#include "PromoteCommand.h"

#include "ChannelOffer.h"
#include "KeyFiles.h"
#include "ListTerms.h"
#include "ReleaseNames.h"
#include "SiteLayout.h"
#include "platform/Utf8Path.h"
#include "updateclient/UpdateProtocol.h"

namespace rw::publish {

Result<std::string> Promote(const PromoteRequest& request) {
    if (request.From == kStableChannel)
        return Outcome::Failure("promote moves a release from another channel to stable");
    auto folder = AppFolderName(request.AppName);
    if (!folder) return Outcome::Failure(folder.Message);
    const std::filesystem::path appFolder = Utf8Path(request.SiteFolder) / *folder;
    const std::filesystem::path from = ChannelFolder(appFolder, request.From);
    auto key = LoadSecretKey(request.SecretKeyFile);
    if (!key) return Outcome::Failure(key.Message);
    auto published = ReadPublishedList(from, *key);
    if (!published) return Outcome::Failure(published.Message);
    const std::string release = "\"" + request.AppName + "\" " + published->Version;
    // The channel named in the list decides, not the folder the list was found in.
    if (published->Terms.Channel != request.From)
        return Outcome::Failure("the " + request.From + " channel offers " + release +
                                ", which stable offers already");
    // With nothing offered on stable yet there is nothing to compare, and the release passes.
    if (const auto stable = OfferedVersion(appFolder.string());
        stable && !IsNewerRelease(published->Version, *stable))
        return Outcome::Failure(release + " is not newer than " + *stable +
                                ", which stable offers");
    // The list and its signature first, then the description and request 1: until request 1
    // names the release, no installation asks for the rest.
    ListTerms terms;
    // Fresh terms, not published->Terms: the share set for the other channel does not carry over.
    terms.RolloutPercent = request.RolloutPercent;
    if (Outcome ok = WriteSignedList(appFolder, *published, terms, *key); !ok.Ok)
        return Outcome::Failure(ok.Message);
    if (Outcome ok = CopyOffer(from, appFolder, true); !ok.Ok) return Outcome::Failure(ok.Message);
    return "Promoted " + release + " from " + request.From + " to stable, offered to " +
           std::to_string(request.RolloutPercent) + "% of stable installations; its archives " +
           "and their signatures are unchanged\n";
}

}  // namespace rw::publish
