// The backup of the installed version before a release replaces it: the files that the
// action list's masks name, below the installation folder, into one ZIP archive in the
// installation's own backup folder, at the strongest compression, where the user finds it.
// One archive per saved version, named with it; the oldest go beyond a limit.
//
// Contract: blocks on the disk; runs on the calling thread (the main thread in the program),
// reporting to the monitor from inside the archive engine. Touches nothing but the backup
// folder's archives and the engine's own temporary files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "installation/ArchiveJobMonitor.h"

// The backups' folder inside the installation; the updater's own, never in a release.
inline constexpr const char* kBackupFolderName = ".renew-warden-backups/";

struct BackupPlace {
    std::string ExeDir;         // the installation folder, ending in "/"
    std::string BackupFolder;   // ExeDir + kBackupFolderName in the program, ending in "/"
    std::string AppName;        // the managed application's name
    std::string Version;        // the installed version, which the backup saves
    std::string StagingFolder{};  // downloads of the upgrade, left out of the backup; may be empty
    int Keep = 3;                 // backups that stay, the new one included (at least 1)
    // For tests only: the errno value the flush of the new archive fails with; 0 lets it run.
    std::function<int()> InjectFlushFault = {};
};

// The application name as a plain file name: no "/" or "\", no "..", control characters
// replaced by "_", at most 200 bytes.
std::string PlainFileName(const std::string& appName);

// BackupFolder + the plain application name + "_" + the plain version + "_save.zip".
std::string BackupArchivePath(const std::string& backupFolder, const std::string& appName,
                              const std::string& version);

// Makes the backup folder when missing (for its owner only; a link there is refused) and
// writes the version's backup archive, holding what each mask (relative to ExeDir,
// recursing into subfolders, hidden files included, the staging and backup folders left
// out) names, in list order. Once it is in place, the application's oldest backups beyond
// Keep are removed (by time of writing). The new archive is
// written under a temporary name beside the old one (made with O_EXCL, readable by its owner
// only) and renamed over it only when whole and flushed to the disk: a failed or cancelled backup leaves the previous
// one as it was and no temporary file. Stops at the first failure or when the monitor asks.
// Result: done; cancelled; failed, with a text that names the file and the reason
// (a mask leading outside ExeDir, a file that cannot be read, a full disk, an archive that
// cannot be created or flushed).
StepOutcome SaveCurrentVersion(const std::vector<std::string>& masks, const BackupPlace& place,
                               ArchiveJobMonitor& monitor);

