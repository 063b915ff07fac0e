// The release download step without its window: which files to fetch from a download
// server, where each is staged, in which order, and the step's status.
//
// Main thread. Touches the disk (the staging folder); the network only through the fetch
// function it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/HttpDownload.h"

// What the step reads of the settings and the action list.
struct ReleaseDownloadSettings {
    std::string exeDir;       // ends in "/"
    std::string downloadDir;  // the release folder on the download server
    std::int32_t openType = 0;
    std::string proxyServer;
    std::string proxyLogin;  // for the proxy only
    std::string proxyPassword;
    std::int32_t retries = 0;
};

// One file to fetch: the name shown, its address and its staged path.
struct DownloadItem {
    std::string name;
    std::string url;
    std::string path;
};

// Status codes of a download window and of the step.
enum : std::int32_t {
    kDownloadNone = 0,
    kDownloadDone = 1,
    kDownloadCancelled = 2,
    kDownloadFailed = 3,
};

struct DownloadOutcome {
    std::int32_t status = kDownloadNone;  // one of the codes above
    std::string error;                    // why it failed; empty otherwise
};

struct ReleaseDownloadResult {
    bool ok = false;  // every file and its signature arrived whole
    std::int32_t stepResult = kDownloadDone;
    std::string stepError;
};

// Fetches the items of one release file in order (the archive, then its signature), all in
// one window, and says how that ended.
using FetchItems = std::function<DownloadOutcome(const std::vector<DownloadItem>& items)>;

// The items of the release file `name` on `server`: URL = server + downloadDir + "/" + name
// and the same + ".minisig", both staged under their name. None when the name is not allowed
// (empty, absolute, or leading outside the staging folder).
std::optional<std::vector<DownloadItem>> ReleaseFileItems(const std::string& server,
                                                          const ReleaseDownloadSettings& settings,
                                                          const std::string& name);

// The step: empties the staging folder, then fetches every file of `releaseFiles` in order
// through `fetch` and stops at the first that does not arrive. An empty list gives ok false
// with the step result still done.
ReleaseDownloadResult DownloadReleaseFiles(const std::string& server,
                                           const std::vector<std::string>& releaseFiles,
                                           const ReleaseDownloadSettings& settings,
                                           const FetchItems& fetch);

// Sets a component up for one item with the step's network settings.
void PrepareDownloader(THTTPDownload& downloader, const ReleaseDownloadSettings& settings,
                       const DownloadItem& item);

// A FetchItems without a window: each item through a component that waits for its end.
// `credentials` answers 401 and 407; unset fails them.
DownloadOutcome FetchItemsWithoutWindow(const std::vector<DownloadItem>& items,
                                        const ReleaseDownloadSettings& settings,
                                        const TOnCredentialsEvent& credentials = {});
