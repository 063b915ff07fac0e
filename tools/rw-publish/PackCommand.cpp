/*
 * Builds a signed release in a staging folder and then moves it into the site. Pack checks the
 * request and loads the key, PackAndSign and AddDeltas write the archives and deltas with their
 * signatures, and ActionListFor turns the collected digests into the action list, which is signed
 * in turn. PlaceIntoSite moves the result into the site in an order that announces the version
 * last, and Summary tells the publisher what is there. The steps hand their results on through
 * PackedArchives and the staging folder, so each relies on the ones before it.
 */
#include "PackCommand.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <utility>

#include "ChannelOffer.h"
#include "CleanupOnStop.h"
#include "DeltaReleases.h"
#include "KeyFiles.h"
#include "ListTerms.h"
#include "NginxConfig.h"
#include "NginxExample.h"
#include "PackChecks.h"
#include "ReleaseArchives.h"
#include "ReleaseNames.h"
#include "Signing.h"
#include "SigningKeyCheck.h"
#include "SiteLayout.h"
#include "StagingFolder.h"
#include "TextFiles.h"
#include "platform/Utf8Path.h"
#include "updateclient/UpdateProtocol.h"
#include "upgrade/ActionList.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// A file of the application's folder: its name and its text.
using SiteFile = std::pair<std::string, std::string>;

// The archives of a release, in order, with what the action list says of each.
struct PackedArchives {
    // Names and Digests run in step, entry i of one belonging to entry i of the other; sorting or
    // filtering one alone would tie a digest to the wrong archive. Deltas carry their own digests.
    std::vector<std::string> Names;
    std::vector<TArchiveDigest> Digests;
    std::vector<TDeltaOffer> Deltas;
    std::vector<std::string> DeltaNotes;
};

// A size for the publisher's eyes.
std::string SizeText(std::uint64_t bytes) {
    // Rounded up, so that 1 byte shows as 1 KB and not as 0 KB.
    if (bytes < 1024 * 1024) return std::to_string((bytes + 1023) / 1024) + " KB";
    // Whole tenths in integer arithmetic, cut and not rounded: 1,572,864 bytes give 15 and so "1.5
    // MB", and 2,097,151 bytes give 19 and so "1.9 MB".
    const std::uint64_t tenths = bytes * 10 / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// One line of what `pack` is doing, on standard error, so the result on standard output
// stays clean.
void Progress(const std::string& line) { std::cerr << line << std::endl; }

// Signs a file of the release as `file` of this application and version.
Result<TArchiveDigest> SignReleaseFile(const PackRequest& request, const std::string& path,
                                       const std::string& file, const SecretKey& key,
                                       const std::string& timestamp) {
    // The comment names the file, the application and the version, so that a signature can be told
    // from one the same key made for another file or release. The underscore in signed_ avoids the
    // keyword.
    auto signed_ = SignFile(path, key,
                            "timestamp:" + timestamp + "\tfile:" + file + "\tapp:" +
                                request.AppName + "\tversion:" + request.Version + "\thashed");
    if (!signed_) return Outcome::Failure(signed_.Message);
    if (Outcome ok = WriteNewFile(path + ".minisig", signed_->Signature); !ok.Ok) return ok;
    return TArchiveDigest{static_cast<std::int64_t>(signed_->Size), signed_->Sha256};
}

// The deltas from the site's last releases to this one, signed like its archives.
Outcome AddDeltas(const PackRequest& request, const std::string& folder,
                  const fs::path& stagedRelease, const fs::path& work, const SecretKey& key,
                  const std::string& timestamp, PackedArchives& packed) {
    // The plan takes packed.Names, so PackAndSign has to have filled packed before this runs. The
    // fields are set by position and follow their order in DeltaPlan.
    DeltaPlan plan{(Utf8Path(request.SiteFolder) / folder / kReleasesFolder).string(),
                   request.Version, stagedRelease.string(), packed.Names, work.string(),
                   request.KeepMasks};
    plan.Progress = Progress;
    auto deltas = MakeDeltas(plan);
    if (!deltas) return Outcome::Failure(deltas.Message);
    packed.DeltaNotes = deltas->Notes;
    // Sources[i] belongs to Files[i], and the pair goes into one offer with the digest of the
    // signed file.
    for (std::size_t i = 0; i < deltas->Files.size(); ++i) {
        const std::string& file = deltas->Files[i];
        auto digest =
            SignReleaseFile(request, (stagedRelease / file).string(), file, key, timestamp);
        if (!digest) return Outcome::Failure(digest.Message);
        packed.Deltas.push_back({deltas->Sources[i], file, *digest});
        Progress("  " + file + ": " + SizeText(static_cast<std::uint64_t>(digest->Size)));
    }
    return Outcome::Success();
}

// Packs the release into the staged release folder and signs each archive beside it.
Result<PackedArchives> PackAndSign(const PackRequest& request, const std::string& folder,
                                   const fs::path& stagedRelease, const SecretKey& key,
                                   const std::string& timestamp) {
    // The folder "demo" and the version "1.10" give the name "demo-1.10"; a split size of 100
    // becomes 104,857,600 bytes.
    ArchivePlan plan{request.SourceFolder, stagedRelease.string(), folder + "-" + request.Version,
                     request.SplitMegabytes * 1024 * 1024};
    Progress("Packing " + request.SourceFolder + " ...");
    auto archives = PackRelease(plan);
    if (!archives) return Outcome::Failure(archives.Message);
    PackedArchives packed;
    // An archive is recorded after it is signed, name and digest together, so the action list does
    // not name one without a digest.
    for (const std::string& archive : *archives) {
        auto digest = SignReleaseFile(request, (stagedRelease / archive).string(), archive, key,
                                      timestamp);
        if (!digest) return Outcome::Failure(digest.Message);
        packed.Names.push_back(archive);
        packed.Digests.push_back(*digest);
        Progress("  " + archive + ": " + SizeText(static_cast<std::uint64_t>(digest->Size)));
    }
    return packed;
}

// The action list of request 3 for these archives.
std::string ActionListFor(const PackRequest& request, const std::string& folder,
                          const PackedArchives& archives, const std::string& trustedKeys) {
    TActionList list;
    std::vector<std::string> servers;
    // server is a copy, so the request keeps what the publisher typed. Final slashes go: an
    // address ending in "/files//" ends in "/files" afterwards.
    for (std::string server : request.DownloadServers) {
        while (server.ends_with('/')) server.pop_back();
        servers.push_back(server);
    }
    if (!servers.empty()) list.DownloadServer1 = servers[0];
    if (servers.size() > 1) list.DownloadServer2 = servers[1];
    list.DownloadDir = ReleaseDownloadDir(folder, request.Version);
    list.ReleaseFiles = archives.Names;
    list.ReleaseDigests = archives.Digests;
    list.Deltas = archives.Deltas;
    list.DownloadRetries = request.DownloadRetries;
    list.CheckShortcuts = request.CheckShortcuts;
    list.ReplaceUpdater = request.ReplaceUpdater;
    list.SavePaths = request.SavePaths;
    list.SaveKeep = request.SaveKeep;
    list.KeepMasks = request.KeepMasks;
    list.FilesToDelete = request.FilesToDelete;
    list.FoldersToDelete = request.FoldersToDelete;
    list.PublisherKeys = trustedKeys;
    return ActionListText(list);
}

// The nginx example for every application of the site, this one included.
std::string NginxExampleWith(const PackRequest& request, const std::string& folder) {
    // The site is read before the release is placed, so a new application is not found there yet
    // and has to be added. A later release finds its folder listed and adds nothing, which avoids
    // a second entry for it.
    std::vector<SiteApplication> apps = SiteApplications(request.SiteFolder);
    if (std::none_of(apps.begin(), apps.end(),
                     [&](const SiteApplication& app) { return app.Folder == folder; }))
        apps.push_back({request.AppName, folder});
    const NginxSite site{kExampleRoot, "80", request.UpdatePath, apps};
    return SignedNginxExample(NginxSiteConfig(site));
}

// Moves what is staged into the site. A new application arrives with one rename. Otherwise
// the release goes first and request 1 last, so a client never sees a version announced
// whose files are not there yet; a description of the other kind is removed.
Result<std::string> PlaceIntoSite(const PackRequest& request, const std::string& folder,
                                  const StagingFolder& staging, const std::vector<SiteFile>& files,
                                  const std::string& staleRequest2) {
    const fs::path stagedApp = staging.Path() / "app";
    const fs::path appFolder = Utf8Path(request.SiteFolder) / folder;
    const fs::path target = appFolder / kReleasesFolder / request.Version;
    std::error_code ignored;
    // The staged folder holds the whole application here, request files and name included, so one
    // rename is enough and clients see all of it or nothing.
    if (!fs::exists(appFolder, ignored)) {
        if (Outcome ok = Move(stagedApp, appFolder); !ok.Ok) return Outcome::Failure(ok.Message);
    } else {
        // Its own error is not looked at: without the folder the Move into it below fails and
        // carries the message.
        fs::create_directory(appFolder / kReleasesFolder, ignored);
        if (fs::exists(target, ignored))  // only with --force: the old one goes with the staging
            if (Outcome ok = Move(target, staging.Path() / "replaced"); !ok.Ok)
                return Outcome::Failure(ok.Message);
        if (Outcome ok = Move(stagedApp / kReleasesFolder / request.Version, target); !ok.Ok)
            return Outcome::Failure(ok.Message);
        for (const auto& [name, text] : files) {
            // A channel's first release finds no folder of the channel yet.
            fs::create_directories((appFolder / name).parent_path(), ignored);
            if (Outcome ok = Move(stagedApp / name, appFolder / name); !ok.Ok)
                return Outcome::Failure(ok.Message);
            // Just the file name is compared, since a channel's files carry their folder in front.
            // The old description goes after the new one has arrived, so the application is not
            // left without one in between.
            if (fs::path(name).filename().string().starts_with(kRequest2Stem))
                fs::remove(appFolder / staleRequest2, ignored);
        }
    }
    return PlaceNginxExample((staging.Path() / kNginxExample).string(), request.SiteFolder);
}

std::string Summary(const PackRequest& request, const std::string& folder,
                    const PackedArchives& packed, const std::string& nginxLine) {
    // Files are named by their place in the site, since the staged ones have been moved by now.
    const std::vector<std::string>& archives = packed.Names;
    const fs::path appFolder = Utf8Path(request.SiteFolder) / folder;
    const fs::path target = appFolder / kReleasesFolder / request.Version;
    std::string summary = "Published \"" + request.AppName + "\" " + request.Version + " into " +
                          appFolder.string() + ":\n";
    for (const std::string& archive : archives)
        summary += "  " + (target / archive).string() + " (+ .minisig)\n";
    for (const TDeltaOffer& delta : packed.Deltas)
        summary += "  " + (target / delta.File).string() + " (+ .minisig), " +
                   std::to_string(delta.Digest.Size) + " bytes\n";
    for (const std::string& note : packed.DeltaNotes) summary += "  " + note + "\n";
    if (!request.TrustedKeys.empty())
        summary += "Installations that take it trust from then on only the keys given with "
                   "--trust.\n";
    return summary + nginxLine;
}

}  // namespace

// The checks that need no key come first, so a mistake in the request costs no password entry and
// no packing time. A failing step returns its message at once, before later steps can build on it.
Result<std::string> Pack(const PackRequest& request) {
    auto folder = AppFolderName(request.AppName);
    if (!folder) return Outcome::Failure(folder.Message);
    auto notesExtension = CheckPackRequest(request, *folder);
    if (!notesExtension) return Outcome::Failure(notesExtension.Message);
    auto notes = ReadNotes(request.NotesFile);
    if (!notes) return Outcome::Failure(notes.Message);
    auto trustedKeys = TrustedKeyList(request.TrustedKeys);
    if (!trustedKeys) return Outcome::Failure(trustedKeys.Message);
    auto key = LoadSecretKey(request.SecretKeyFile);
    if (!key) return Outcome::Failure(key.Message);
    if (Outcome ok = CheckSigningKey((Utf8Path(request.SiteFolder) / *folder).string(), *key,
                                     request.SecretKeyFile, request.NewKey);
        !ok.Ok)
        return ok;

    // Runs before this pack makes its own staging folder, so that one cannot be among those
    // removed.
    for (const std::string& removed : RemoveAbandonedStaging(request.SiteFolder))
        Progress("Removed " + removed + ", which an earlier pack that did not end left in " +
                 request.SiteFolder);
    StagingFolder staging(request.SiteFolder);
    if (!staging.Ready())
        return Outcome::Failure("cannot write into the site folder \"" + request.SiteFolder + "\"");
    // Declared after the staging folder, so it stops watching before that goes.
    CleanupOnStop stop([&staging] { staging.Remove(); });
    // The application's folder as it will be, with only this release in it.
    const fs::path stagedApp = staging.Path() / "app";
    const fs::path stagedRelease = stagedApp / kReleasesFolder / request.Version;
    std::error_code error;
    fs::create_directories(stagedRelease, error);
    if (error)
        return Outcome::Failure("cannot write into the site folder \"" + request.SiteFolder +
                                "\": " + error.message());

    // Taken once, so the archives, the deltas and the action list of a release bear the same time.
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    auto archives = PackAndSign(request, *folder, stagedRelease, *key, timestamp);
    if (!archives) return Outcome::Failure(archives.Message);
    if (Outcome ok = AddDeltas(request, *folder, stagedRelease, staging.Path() / "deltas", *key,
                               timestamp, *archives);
        !ok.Ok)
        return ok;
    // The action list is signed too: its comment binds it to this application and version.
    const std::string actionList = ActionListFor(request, *folder, *archives, *trustedKeys);
    // The list is given the digests of the archives and deltas, which is why it is made and signed
    // after them. Rollout percentage and channel go into the signature's comment.
    auto actionListSignature =
        SignText(actionList, *key,
                 ActionListComment(timestamp, request.AppName, request.Version,
                                   {request.RolloutPercent, request.Channel, {}}));
    if (!actionListSignature) return Outcome::Failure(actionListSignature.Message);
    const bool rtf = *notesExtension == ".rtf";
    // A channel's request files lie in its own folder, over the same releases.
    const std::string requests = request.Channel == kStableChannel
                                     ? std::string()
                                     : std::string(kChannelsFolder) + "/" + request.Channel + "/";
    // The order matters, since PlaceIntoSite moves the files one by one in it: request 1 announces
    // the version and must stay last, after the action list, its signature and the description.
    // For stable, requests is empty and the files lie directly in the application's folder. For a
    // channel they go below the channel's folder, except kNameFile, which belongs to the
    // application as a whole.
    const std::vector<SiteFile> files = {
        {requests + kRequest3File, actionList},
        {requests + kRequest4File, *actionListSignature},
        {requests + kRequest2Stem + *notesExtension, *notes},
        {kNameFile, request.AppName},
        {requests + kRequest1File, ReleaseReplyText(request.Version, request.Date)},
    };
    // For stable this is the staged application folder, which exists already; that is no error.
    fs::create_directories(stagedApp / requests, error);
    for (const auto& [name, text] : files)
        if (Outcome ok = WriteNewFile((stagedApp / name).string(), text); !ok.Ok) return ok;
    // The release keeps its own request files, so that `withdraw` of a later release can
    // offer it again.
    for (const auto& [name, text] : files)
        if (name != kNameFile && name != kRequest4File)
            if (Outcome ok = WriteNewFile((stagedRelease / fs::path(name).filename()).string(), text);
                !ok.Ok)
                return ok;
    // The example lies beside the staged "app" folder, not in it, because it serves the whole site
    // and not one application.
    if (Outcome ok = WriteNewFile((staging.Path() / kNginxExample).string(),
                                  NginxExampleWith(request, *folder));
        !ok.Ok)
        return ok;

    // Notes in .rtf make an earlier .txt stale, and the reverse; with both in place there would be
    // two descriptions for one request.
    const std::string staleRequest2 =
        requests + std::string(kRequest2Stem) + (rtf ? ".txt" : ".rtf");
    // The renames run whole: a stop meanwhile waits for them.
    const auto placing = stop.Hold();
    auto nginxLine = PlaceIntoSite(request, *folder, staging, files, staleRequest2);
    if (!nginxLine) return Outcome::Failure(nginxLine.Message);
    std::string carried;
    // The hold still covers this step, as placing lives until Pack returns. A release in a channel
    // goes to that channel alone, while a stable one is also carried into the channels, which have
    // request files of their own.
    if (request.Channel == kStableChannel) {
        auto channels =
            CarryStableIntoChannels(Utf8Path(request.SiteFolder) / *folder, request.Version);
        if (!channels) return Outcome::Failure(channels.Message);
        carried = *channels;
    }
    return Summary(request, *folder, *archives, *nginxLine) + carried;
}

}  // namespace rw::publish
