/*
 * Gathers the updater's state and what the system reports into the one value TUpgradeSteps works
 * from; LocalSource stays empty here, so such an upgrade downloads from the servers.
 */
#include "upgrade/UpgradeSettings.h"

#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "installation/StagingFolder.h"
#include "platform/AdministratorConsent.h"
#include "platform/UserCacheFolder.h"
#include "upgrade/InstallationAccess.h"
#include "upgrade/Shortcuts.h"

TUpgradeSettings UpgradeSettingsOf(const TUpdaterState& state) {
    TUpgradeSettings settings;
    settings.ExeDir = state.ExeDir;
    // Only the starting place: MoveToUsersFolder points it under UserDownloadBase when the user
    // cannot change the installation.
    settings.StagingFolder = StagingFolder(state.ExeDir);
    settings.TempFolder = TempFolder();
    settings.AppName = state.AppName;
    settings.InstalledVersion = state.InstalledVersion;
    settings.ReleaseVersion = state.ReleaseVersion;
    settings.PublisherKeys = state.ReleasePublicKey;
    settings.SettingsFile = state.ExeDir + ExeFileNameWithExtension(".ini");
    settings.KeepPrevious = state.KeepPrevious;
    settings.ConsentAvailable = CanAskForConsent();
    // RemoveLeftovers in TUpgradeSession derives this folder from the same two arguments; if they
    // differed, it would miss the downloads left there.
    settings.UserDownloadBase = UserDownloadFolder(UserCacheFolder(), state.AppName);
    settings.UpdateServer = state.ActiveServer;
    settings.LinkForUpdate = state.LinkForUpdate;
    settings.Channel = state.Channel;
    settings.ConnectTimeout = state.ConnectTimeout;
    settings.Network = NetworkSettingsOf(state);
    // With an empty ConfigFileName this equals ExeDir, which UsersFiles detects by its length and
    // then adds no path to keep.
    settings.ConfigFile = state.ExeDir + state.ConfigFileName;
    settings.VersionKey = state.VersionKey;
    settings.MainProgram = state.MainProgram;
    settings.UpdaterFileName = ExeFileName();
    settings.ShortcutFolders = ShortcutSearchFolders();
    return settings;
}
