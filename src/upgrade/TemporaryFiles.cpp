/*
 * Deletes what an upgrade or an interrupted file replacement left on the disk, checking the kind
 * of an action list or partial file before removing it.
 */
#include "upgrade/TemporaryFiles.h"

#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "installation/StagingFolder.h"
#include "upgrade/ActionList.h"

void RemoveUpgradeLeftovers(const std::string& exeDir) {
    RemoveStagingFolder(exeDir);
    const std::string actionList = exeDir + kActionListFileName;
    const std::optional<TEntryStatus> status = EntryStatus(actionList);
    if (status && status->kind != TEntryKind::Folder) RemoveFileEntry(actionList);
}

void RemovePartialWrites(const std::string& folder, const std::string& target) {
    const auto names = FolderEntryNames(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        // An empty target is a prefix of every name, so the default argument selects all partial
        // writes in the folder.
        if (!IsPartialWrite(name) || !name.starts_with(target)) continue;
        const std::optional<TEntryStatus> status = EntryStatus(folder + name);
        if (status && status->kind != TEntryKind::Folder) RemoveFileEntry(folder + name);
    }
}
