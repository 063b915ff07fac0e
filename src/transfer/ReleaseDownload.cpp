#include "transfer/ReleaseDownload.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "transfer/StagingFolder.h"

namespace {

constexpr const char* kSignatureSuffix = ".minisig";

// Creates the folders between the staging folder and `path`, private like it.
bool MakeParentFolders(const std::string& stagingFolder, const std::string& path) {
    const auto slash = path.rfind('/');
    for (auto at = path.find('/', stagingFolder.size()); at != std::string::npos && at <= slash;
         at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<DownloadItem>> ReleaseFileItems(const std::string& server,
                                                          const ReleaseDownloadSettings& settings,
                                                          const std::string& name) {
    const auto path = StagedPath(settings.exeDir, name);
    if (!path) return std::nullopt;
    // No separator between the server and the folder: one of them carries it.
    const std::string url = server + settings.downloadDir + "/" + name;
    return std::vector<DownloadItem>{
        {name, url, *path},
        {name + kSignatureSuffix, url + kSignatureSuffix, *path + kSignatureSuffix},
    };
}

ReleaseDownloadResult DownloadReleaseFiles(const std::string& server,
                                           const std::vector<std::string>& releaseFiles,
                                           const ReleaseDownloadSettings& settings,
                                           const FetchItems& fetch) {
    ReleaseDownloadResult result;
    if (!PrepareStagingFolder(settings.exeDir)) {
        result.stepResult = kDownloadFailed;
        result.stepError = "cannot prepare " + StagingFolder(settings.exeDir);
        return result;
    }
    for (const std::string& name : releaseFiles) {
        const auto items = ReleaseFileItems(server, settings, name);
        if (!items) {
            result.ok = false;
            result.stepResult = kDownloadFailed;
            result.stepError = "file name not allowed: " + name;
            return result;
        }
        if (!MakeParentFolders(StagingFolder(settings.exeDir), items->front().path)) {
            result.ok = false;
            result.stepResult = kDownloadFailed;
            result.stepError = "cannot make the folder of " + items->front().path;
            return result;
        }
        const DownloadOutcome outcome = fetch(*items);
        result.stepResult = outcome.status;
        result.stepError = outcome.error;
        result.ok = outcome.status == kDownloadDone;
        if (!result.ok) return result;
    }
    return result;
}

void PrepareDownloader(THTTPDownload& downloader, const ReleaseDownloadSettings& settings,
                       const DownloadItem& item) {
    downloader.Internet_Type = settings.openType;
    downloader.Proxy_Server = settings.proxyServer;
    downloader.Proxy_UserName = settings.proxyLogin;
    downloader.Proxy_Password = settings.proxyPassword;
    downloader.FileName = item.path;
    downloader.URL = item.url;
    downloader.Number_of_Retries = settings.retries;
}

DownloadOutcome FetchItemsWithoutWindow(const std::vector<DownloadItem>& items,
                                        const ReleaseDownloadSettings& settings,
                                        const TOnCredentialsEvent& credentials) {
    for (const DownloadItem& item : items) {
        THTTPDownload downloader;
        PrepareDownloader(downloader, settings, item);
        downloader.OnCredentials = credentials;
        downloader.WaitThread = true;
        DownloadOutcome outcome{kDownloadFailed, {}};
        downloader.OnDoneFile = [&](THTTPDownload&, const std::string&, std::int64_t) {
            outcome.status = kDownloadDone;
        };
        downloader.OnError = [&](THTTPDownload& sender) {
            outcome.error = item.name + ": " + sender.ErrorText();
        };
        downloader.StartDownload();
        if (outcome.status != kDownloadDone) return outcome;
    }
    return {kDownloadDone, {}};
}
