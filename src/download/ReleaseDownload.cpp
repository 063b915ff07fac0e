#include "download/ReleaseDownload.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/FileEntries.h"
#include "platform/FreeSpace.h"
#include "installation/ArchiveStepEvents.h"
#include "installation/StagingFolder.h"

namespace {

constexpr const char* kSignatureSuffix = ".minisig";
// A signature file is four short lines, a few hundred bytes even with a long trusted
// comment; a server that sends more is not sending a signature, and must not fill the
// staging folder's disk with it.
constexpr std::int64_t kMaxSignatureDownloadBytes = 8 * 1024;

// Creates the folders between the staging folder and `path`, private like it.
bool MakeParentFolders(const std::string& stagingFolder, const std::string& path) {
    const auto slash = path.rfind('/');
    for (auto at = path.find('/', stagingFolder.size()); at != std::string::npos && at <= slash;
         at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (!MakeFolder(folder, 0700) && errno != EEXIST) return false;
    }
    return true;
}

// The archives whose sizes the action list gives must fit in the staging folder before the
// first byte is written; a shortfall found half-way would waste the download.
std::string RoomShortfall(const std::string& stagingFolder,
                          const std::vector<TArchiveDigest>& digests) {
    std::uint64_t needed = 0;
    for (const TArchiveDigest& digest : digests)
        if (digest.Size > 0) needed += static_cast<std::uint64_t>(digest.Size);
    const std::optional<std::uint64_t> free = FreeBytesAt(stagingFolder);
    if (!free || *free >= needed) return {};
    return "Not enough room to download the release in " + Quoted(stagingFolder) + ": " +
           std::to_string(needed) + " bytes needed, " + std::to_string(*free) + " free";
}

}  // namespace

std::optional<std::vector<DownloadItem>> ReleaseFileItems(const std::string& server,
                                                          const ReleaseDownloadSettings& settings,
                                                          const std::string& name,
                                                          const TArchiveDigest& digest) {
    const auto path = StagedPath(settings.exeDir, name);
    if (!path) return std::nullopt;
    // No separator between the server and the folder: one of them carries it.
    const std::string url = server + settings.downloadDir + "/" + name;
    return std::vector<DownloadItem>{
        {name, url, *path, digest},
        {name + kSignatureSuffix, url + kSignatureSuffix, *path + kSignatureSuffix, {},
         kMaxSignatureDownloadBytes},
    };
}

StepOutcome DownloadReleaseFiles(const std::string& server,
                                 const std::vector<std::string>& releaseFiles,
                                 const ReleaseDownloadSettings& settings,
                                 const FetchReleaseFile& fetch,
                                 const std::vector<TArchiveDigest>& digests) {
    if (releaseFiles.empty()) return StepOutcome::Failed("The action list names no release file.");
    if (!PrepareStagingFolder(settings.exeDir))
        return StepOutcome::Failed("cannot prepare " + StagingFolder(settings.exeDir));
    if (const std::string shortfall = RoomShortfall(StagingFolder(settings.exeDir), digests);
        !shortfall.empty())
        return StepOutcome::Failed(shortfall);
    for (std::size_t i = 0; i < releaseFiles.size(); ++i) {
        const std::string& name = releaseFiles[i];
        const auto items = ReleaseFileItems(server, settings, name,
                                            i < digests.size() ? digests[i] : TArchiveDigest{});
        if (!items) return StepOutcome::Failed("file name not allowed: " + name);
        if (!MakeParentFolders(StagingFolder(settings.exeDir), items->front().path))
            return StepOutcome::Failed("cannot make the folder of " + items->front().path);
        ReleaseFileDownload download(*items, settings.download);
        const StepOutcome outcome = fetch(download);
        if (!outcome.Succeeded()) return outcome;
    }
    return StepOutcome::Done();
}
