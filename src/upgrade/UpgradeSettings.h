// What one upgrade works with: taken from the settings once, when "Update now" is clicked,
// and handed to the upgrade's steps as one value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/HttpSession.h"

struct TUpdaterState;

struct TUpgradeSettings {
    std::string ExeDir;         // the installation folder, ending in "/"
    std::string StagingFolder;  // downloads of the upgrade, inside ExeDir, ending in "/"
    std::string TempFolder;     // where the backup goes, ending in "/"
    std::string AppName;
    std::string InstalledVersion;
    std::string ReleaseVersion;  // the version the update server offered
    std::string PublisherKeys;   // the release_public_key setting as it stands
    std::string SettingsFile;    // the updater's settings file, where a key rotation goes
    // Whether the commit keeps the replaced files and the old version as the restore point.
    bool KeepPrevious = true;

    // For an installation this user cannot change: whether the system can ask for the
    // administrator's consent, and the user's own folder, ending in "/", where the list and
    // the release are downloaded and checked before an instance started with that consent
    // installs them.
    bool ConsentAvailable = false;
    std::string UserDownloadBase;
    // For the instance started with that consent: the user's download folder, ending in "/",
    // from which the signed list and the staged release are taken instead of the servers.
    // Nothing in it is trusted; empty for an upgrade from the servers.
    std::string LocalSource;

    // The update server that answered the release check, and how to ask it.
    std::string UpdateServer;
    std::string LinkForUpdate;
    std::string Channel;
    std::int32_t ConnectTimeout = 0;
    NetworkSettings Network;

    // Where the new version is written: the application's configuration file and its key.
    std::string ConfigFile;
    std::string VersionKey;

    // The shortcut rewrite: the program the shortcuts start, the updater's own file name, and
    // the folders searched.
    std::string MainProgram;
    std::string UpdaterFileName;
    std::vector<std::string> ShortcutFolders;
};

// The upgrade's settings from the settings record, the updater's own file name, the
// temporary folder and the shortcut folders of this system.
TUpgradeSettings UpgradeSettingsOf(const TUpdaterState& state);
