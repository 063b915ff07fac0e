// Whether an earlier run may have left an upgrade to finish: a few looks at the disk that the
// start-up makes before it decides to load the recovery's code (UpgradeRecovery.h) at all.
// Header only, so the start-up needs nothing more of this layer.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "transfer/StagingFolder.h"
#include "upgrade/ActionList.h"
#include "upgrade/SelfReplacement.h"

// True when exeDir (ending in "/") holds a staging folder, a stored action list, a
// replacement script, a pending replacement of the updater or a file whose replacement a
// crash cut short: what an upgrade in progress, or one a crash interrupted, leaves there.
inline bool UpgradeLeftoversPresent(const std::string& exeDir) {
    for (const char* name : {kStagingFolderName, kActionListFileName, ReplacementScriptName,
                             PendingReplacementName}) {
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(exeDir + name, ignored)))
            return true;
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(exeDir, ignored))
        if (IsPartialWrite(entry.path().filename().native())) return true;
    return false;
}
