// Whether an earlier run may have left an upgrade to finish: a few looks at the disk that the
// start-up makes before it decides to load the recovery's code (UpgradeRecovery.h) at all.
// Header only, so the start-up needs nothing more of this layer.
#pragma once

#include <filesystem>
#include <string>

#include "core/Folders.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "documents/ProfileFile.h"
#include "platform/Utf8Path.h"
#include "installation/StagingFolder.h"
#include "upgrade/ActionList.h"
#include "upgrade/SelfReplacement.h"

inline bool PartialWriteIn(const std::string& folder) {
    const auto names = FolderEntryNames(folder);
    if (!names) return false;
    for (const std::string& name : *names)
        if (IsPartialWrite(name)) return true;
    return false;
}

// True when exeDir (ending in "/") holds a staging folder, a stored action list, a
// replacement script, a pending replacement of the updater or a file whose replacement a
// crash cut short (there, or beside the application's configuration file): what an upgrade
// in progress, or one a crash interrupted, leaves there.
inline bool UpgradeLeftoversPresent(const std::string& exeDir) {
    for (const char* name : {kStagingFolderName, kActionListFileName, ReplacementScriptName,
                             PendingReplacementName}) {
        std::error_code ignored;
        if (std::filesystem::exists(
                std::filesystem::symlink_status(Utf8Path(exeDir + name), ignored)))
            return true;
    }
    if (PartialWriteIn(exeDir)) return true;
    const std::string configFile = TProfileFile(exeDir + ExeFileNameWithExtension(".ini"))
                                       .ReadString("application", "filename_config", "");
    const std::size_t slash = configFile.find_last_of('/');
    return slash != std::string::npos && PartialWriteIn(exeDir + configFile.substr(0, slash + 1));
}
