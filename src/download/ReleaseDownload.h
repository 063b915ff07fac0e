// The release download step without its window: which files to fetch from a download
// server, where each is staged, in which order, and how the step ended.
//
// Main thread. Touches the disk (the staging folder); the network only through the fetch
// function it is given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/StepOutcome.h"
#include "download/ReleaseFileDownload.h"

// What the step reads of the settings and the action list.
struct ReleaseDownloadSettings {
    std::string exeDir;       // ends in "/"
    std::string downloadDir;  // the release folder on the download server
    DownloadSettings download;
};

// Runs the download of one release file (the archive, then its signature) and says how it
// ended; the upgrade shows it in a window.
using FetchReleaseFile = std::function<StepOutcome(ReleaseFileDownload& download)>;

// The items of the release file `name` on `server`: URL = server + downloadDir + "/" + name
// and the same + ".minisig", both staged under their name; the archive must match `digest`
// where it is known. None when the name is not allowed (empty, absolute, or leading outside
// the staging folder).
std::optional<std::vector<DownloadItem>> ReleaseFileItems(const std::string& server,
                                                          const ReleaseDownloadSettings& settings,
                                                          const std::string& name,
                                                          const TArchiveDigest& digest = {});

// The step: empties the staging folder, then fetches every file of `releaseFiles` in order
// through `fetch` and stops at the first that does not arrive. `digests`, where given, holds
// the size and SHA-256 of each file; when their sizes do not fit on the staging folder's
// volume the step fails before any request. An empty list fails.
StepOutcome DownloadReleaseFiles(const std::string& server,
                                 const std::vector<std::string>& releaseFiles,
                                 const ReleaseDownloadSettings& settings,
                                 const FetchReleaseFile& fetch,
                                 const std::vector<TArchiveDigest>& digests = {});
