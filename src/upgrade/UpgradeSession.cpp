#include "upgrade/UpgradeSession.h"

#include <filesystem>

#include "core/Folders.h"
#include "core/Launch.h"
#include "core/UpdaterState.h"
#include "platform/ChangeAccess.h"
#include "platform/Files.h"
#include "platform/Utf8Path.h"
#include "platform/UserCacheFolder.h"
#include "platform/Process.h"
#include "updateclient/GetInternetData.h"
#include "updateclient/InternetSession.h"
#include "updateclient/UpdateProtocol.h"
#include "upgrade/InstallationAccess.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/TemporaryFiles.h"
#include "upgrade/UpgradeLock.h"
#include "upgrade/UpgradeSteps.h"

namespace {

std::string LogHeading(const TUpdaterState& state) {
    return state.AppName + " " + state.InstalledVersion + " -> " + state.ReleaseVersion +
           ", update server " + state.ActiveServer;
}

}  // namespace

TUpgradeSession::TUpgradeSession(IUpgradeView& view, IProgressWindows& windows)
    : Windows(windows),
      Log(UpdaterState.ExeDir + ExeFileNameWithExtension(".log"), LogHeading(UpdaterState)),
      Procedure_(view, &Log) {}

TReleaseOffer TUpgradeSession::Offer() const {
    return {UpdaterState.AppName, UpdaterState.InstalledVersion, UpdaterState.ReleaseVersion,
            UpdaterState.ReleaseDate};
}

std::optional<std::string> TUpgradeSession::FetchDescription() const {
    const ScopedInternetSession session(NetworkSettingsOf(UpdaterState));
    TGetInternetData fetcher(session.Get(), UpdaterState.ConnectTimeout);
    FetchReply reply = fetcher.FetchAndWait(
        UpdateRequestUrl(UpdaterState.ActiveServer, UpdaterState.LinkForUpdate,
                         UpdateRequest::Description, UpdaterState.AppName,
                         UpdaterState.InstalledVersion, UpdaterState.Channel));
    // The dialog shows an empty box; the log says why, for a publisher wondering.
    if (!reply.Body && !reply.Failure.empty())
        LogOutsideUpgrade(Log.FilePath(), LogHeading(UpdaterState),
                          "Description: " + reply.Failure);
    return std::move(reply.Body);
}

void TUpgradeSession::Upgrade() {
    TUpgradeSteps steps(UpgradeSettingsOf(UpdaterState), Windows);
    Procedure_.Run(steps);
}

void TUpgradeSession::LaunchApplication() const { LaunchManagedApplication(); }

void TUpgradeSession::RemoveLeftovers() const {
    // Without a known installation folder there is nothing of ours to delete; while another
    // updater upgrades it, its files are not ours either.
    bool busy = false;
    std::string holder;
    if (!UpdaterState.ExeDir.empty()) {
        // Held while the leftovers go, not only while it is asked for.
        const auto lock = TakeUpgradeLock(UpdaterState.ExeDir, UpdaterState.AppName, busy, holder);
        if (lock) RemoveUpgradeLeftovers(UpdaterState.ExeDir);
        // An installation for all users was downloaded into the user's own folder.
        const std::string users = UserDownloadFolder(UserCacheFolder(), UpdaterState.AppName);
        std::error_code ignored;
        if (!lock && !busy && FileExists(users + kActionListFileName))
            std::filesystem::remove_all(Utf8Path(users), ignored);
    }
    if (UpdaterState.InternetSession) {
        UpdaterState.InternetSession->Close();
        UpdaterState.InternetSession.reset();
    }
}

void TUpgradeSession::ReplaceUpdaterIfAsked() const {
    const auto& list = Procedure_.ActionList();
    // A replacement recorded by an earlier commit that the start could not complete (on
    // Windows the running updater's file cannot be replaced) is carried out now as well.
    if ((!list || !list->ReplaceUpdater) &&
        !FileExists(UpdaterState.ExeDir + PendingReplacementName))
        return;
    // In an installation for all users the instance that installed it started the replacement.
    if (!CanChangeFolder(UpdaterState.ExeDir)) return;
    StartSelfReplacement(UpdaterState.ExeDir, ExeFileName(), CurrentProcessId(), true);
}
