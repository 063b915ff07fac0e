#include "upgrade/UpgradeSteps.h"

#include "core/Folders.h"
#include "core/Settings.h"
#include "server/GetInternetData.h"
#include "server/InternetSession.h"
#include "server/UpdateProtocol.h"
#include "transfer/CurrentVersionBackup.h"
#include "transfer/ReleaseDownload.h"
#include "transfer/ReleaseInstallation.h"
#include "upgrade/ObsoleteFiles.h"
#include "upgrade/Shortcuts.h"

namespace {

// A session of its own for request 3, closed again whatever happens to the fetch.
class UpdateServerSession {
  public:
    explicit UpdateServerSession(const NetworkSettings& network)
        : session_(OpenInternetSession(network)) {}
    ~UpdateServerSession() {
        if (session_) session_->Close();
    }
    UpdateServerSession(const UpdateServerSession&) = delete;
    UpdateServerSession& operator=(const UpdateServerSession&) = delete;
    const std::shared_ptr<HttpSession>& Get() const { return session_; }

  private:
    std::shared_ptr<HttpSession> session_;
};

}  // namespace

TActionListReply TUpgradeSteps::FetchActionList() {
    const UpdateServerSession session(Settings.Network);
    TGetInternetData fetcher(session.Get(), Settings.ConnectTimeout);
    const FetchReply reply =
        fetcher.FetchAndWait(UpdateRequestUrl(Settings.UpdateServer, Settings.LinkForUpdate,
                                              UpdateRequest::ActionList, Settings.AppName,
                                              Settings.InstalledVersion));
    if (!reply.Body) return {std::nullopt, reply.Failure};
    // A list that cannot be kept counts as not obtained.
    if (!StoreActionList(Settings.ExeDir, *reply.Body))
        return {std::nullopt, "cannot write " + Settings.ExeDir + kActionListFileName};
    return {ReadActionListFile(Settings.ExeDir + kActionListFileName), {}};
}

StepOutcome TUpgradeSteps::Download(const std::string& server, const TActionList& list) {
    const ReleaseDownloadSettings settings{Settings.ExeDir, list.DownloadDir,
                                           {Settings.Network, list.DownloadRetries}};
    return DownloadReleaseFiles(server, list.ReleaseFiles, settings,
                                [this](ReleaseFileDownload& download) {
                                    return Windows.ShowDownload(download);
                                });
}

StepOutcome TUpgradeSteps::Backup(const std::vector<std::string>& masks) {
    const BackupPlace place{Settings.ExeDir, Settings.TempFolder, Settings.AppName,
                            Settings.StagingFolder};
    return Windows.ShowArchiveJob(ArchiveJobKind::Backup, [&](ArchiveJobMonitor& monitor) {
        return SaveCurrentVersion(masks, place, monitor);
    });
}

void TUpgradeSteps::RemoveFiles(const std::vector<std::string>& entries) {
    RemoveObsoleteFiles(Settings.ExeDir, entries);
}

void TUpgradeSteps::RemoveFolders(const std::vector<std::string>& entries) {
    RemoveObsoleteFolders(Settings.ExeDir, entries, DeleteFolder);
}

int TUpgradeSteps::RewriteShortcuts() {
    return UpdateShortcuts(Settings.ShortcutFolders, Settings.MainProgram,
                           Settings.UpdaterFileName);
}

StepOutcome TUpgradeSteps::Install(const TActionList& list) {
    const InstallPlace place{Settings.ExeDir, Settings.StagingFolder, Settings.PublisherKeys};
    return Windows.ShowArchiveJob(ArchiveJobKind::Installation, [&](ArchiveJobMonitor& monitor) {
        return InstallRelease(list.ReleaseFiles, place, monitor);
    });
}

bool TUpgradeSteps::WriteReleaseVersion() {
    return SaveInstalledVersion(Settings.ConfigFile, Settings.VersionKey, Settings.ReleaseVersion);
}

void TUpgradeSteps::ReloadSettings() { ReadSettings(); }
