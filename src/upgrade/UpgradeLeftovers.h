// Whether an earlier run may have left an upgrade to finish: a few looks at the disk that the
// start-up makes before it decides to load the recovery's code (UpgradeRecovery.h) at all.
// Header only, so the start-up needs nothing more of this layer.
#pragma once

#include <filesystem>
#include <string>

#include "transfer/StagingFolder.h"
#include "upgrade/ActionList.h"
#include "upgrade/SelfReplacement.h"

// True when exeDir (ending in "/") holds a staging folder, a stored action list, a
// replacement script or a pending replacement of the updater: what an upgrade in progress, or
// one a crash interrupted, leaves there.
inline bool UpgradeLeftoversPresent(const std::string& exeDir) {
    for (const char* name : {kStagingFolderName, kActionListFileName, ReplacementScriptName,
                             PendingReplacementName}) {
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(exeDir + name, ignored)))
            return true;
    }
    return false;
}
