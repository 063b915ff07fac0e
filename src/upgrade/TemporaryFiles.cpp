#include "upgrade/TemporaryFiles.h"

#include "platform/FileEntries.h"
#include "transfer/StagingFolder.h"
#include "upgrade/ActionList.h"

void RemoveUpgradeLeftovers(const std::string& exeDir) {
    RemoveStagingFolder(exeDir);
    const std::string actionList = exeDir + kActionListFileName;
    const std::optional<TEntryStatus> status = EntryStatus(actionList);
    if (status && status->kind != TEntryKind::Folder) RemoveFileEntry(actionList);
}
