/*
 * Turns the release file names into staged files, one name at a time. Each name becomes two items,
 * the archive and its signature, and the folders above them are made before both go to `fetch` as
 * one download. The first name that is refused, or whose fetch does not succeed, ends the step,
 * and what was staged before it stays on the disk.
 */
#include "transfer/ReleaseDownload.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/FileEntries.h"
#include "transfer/StagingFolder.h"

namespace {

constexpr const char* kSignatureSuffix = ".minisig";

// Creates the folders between the staging folder and `path`, private like it.
bool MakeParentFolders(const std::string& stagingFolder, const std::string& path) {
    const auto slash = path.rfind('/');
    // The search starts behind the staging folder's own slash, so that folder must already exist.
    // For "a/b/c.zip" below it, "a" is made first and then "a/b"; a file lying directly in it
    // finds no slash and makes nothing.
    for (auto at = path.find('/', stagingFolder.size()); at != std::string::npos && at <= slash;
         at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        // A folder that is already there is normal, since several release files can share one.
        if (!MakeFolder(folder, 0700) && errno != EEXIST) return false;
    }
    return true;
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
        {name + kSignatureSuffix, url + kSignatureSuffix, *path + kSignatureSuffix, {}},
    };
}

StepOutcome DownloadReleaseFiles(const std::string& server,
                                 const std::vector<std::string>& releaseFiles,
                                 const ReleaseDownloadSettings& settings,
                                 const FetchReleaseFile& fetch,
                                 const std::vector<TArchiveDigest>& digests) {
    if (releaseFiles.empty()) return StepOutcome::Failed("The action list names no release file.");
    // Done once before the loop: preparing removes the whole folder, so doing it per file would
    // delete the archives already fetched.
    if (!PrepareStagingFolder(settings.exeDir))
        return StepOutcome::Failed("cannot prepare " + StagingFolder(settings.exeDir));
    for (std::size_t i = 0; i < releaseFiles.size(); ++i) {
        const std::string& name = releaseFiles[i];
        // `digests` is matched to the names by position; a name beyond its end gets a default
        // digest.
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
