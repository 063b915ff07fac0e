/*
 * Lists the names that belong to the updater itself: those derived from its executable's name,
 * followed by the fixed names the other modules define.
 */
#include "upgrade/UpdaterOwnFiles.h"

#include "core/StartWatch.h"
#include "installation/CurrentVersionBackup.h"
#include "installation/InstalledFiles.h"
#include "installation/RestorePoint.h"
#include "installation/StagingFolder.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/UpgradeLock.h"

namespace {

// "app.exe" with ".ini" gives "app.ini". A name whose only dot comes first counts as having no
// extension: ".app" gives ".app.ini".
std::string WithExtension(const std::string& fileName, const std::string& extension) {
    const std::size_t dot = fileName.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot)) + extension;
}

}  // namespace

UpdaterFiles UpdaterOwnFiles(const std::string& updaterFileName) {
    UpdaterFiles own;
    // Without this test an empty name would put an empty path, ".ini" and ".log" on the list.
    if (!updaterFileName.empty())
        own.Paths = {updaterFileName, WithExtension(updaterFileName, ".ini"),
                     WithExtension(updaterFileName, ".log")};
    for (const char* name : {kUpgradeLockFileName, kStagingFolderName, kBackupFolderName,
                             kInstalledListName, PendingReplacementName, kRestorePointFolderName,
                             kDeclinedVersionName, kStartWatchName, kFailedStartName})
        own.Paths.emplace_back(name);
    return own;
}
