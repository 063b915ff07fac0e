// Whether the user who clicked "Update now" can make every change an upgrade will make, found
// before anything is downloaded; an installation for all users needs the administrator's
// consent for its installation step, or, where the system cannot ask, an administrator.
//
// Blocking disk access (metadata only); main thread.
#pragma once

#include <string>

#include "upgrade/ActionList.h"
#include "upgrade/UpgradeSettings.h"

enum class TInstallAccess {
    Changeable,    // this user changes everything: the upgrade runs as ever
    NeedsConsent,  // the installation runs in a second instance, started with consent
    NoWayToAsk,    // nobody can be asked here: the upgrade ends before the download
};

struct TAccessVerdict {
    TInstallAccess Access = TInstallAccess::Changeable;
    std::string Unchangeable;  // the first path found that this user cannot change
    std::string Message;       // for NoWayToAsk, what the user learns
};

// What the upgrade of `list` will change (the installation folder, the folders and files the
// list removes, the files the installed release brought and the folders holding them, the
// configuration file, the settings file when the list rotates the keys, the updater's own
// program when the list replaces it), each asked of the system.
TAccessVerdict InstallationAccess(const TUpgradeSettings& settings, const TActionList& list);

// Only the installation folder, which the upgrade writes its list and its lock into.
bool InstallationFolderChangeable(const TUpgradeSettings& settings);

// The user's folder for the download of an installation named `appName`: a folder of its own
// in `userCache` (ending in "/"), "renew-warden/" + the name's letters, digits, "-" and "_".
std::string UserDownloadFolder(const std::string& userCache, const std::string& appName);

// What the user learns when the installation needs an administrator who cannot be asked.
std::string InstalledForAllUsersMessage(const std::string& appName);
// The line of a refused consent prompt.
inline constexpr const char* kConsentRefusedMessage = "The administrator's consent was refused";
