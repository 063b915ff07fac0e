#include "upgrade/ActionList.h"

#include "platform/Files.h"
#include "platform/ProfileFile.h"

namespace {

// "prefix1", "prefix2", ... for as long as the next key is present, whatever its value.
std::vector<std::string> NumberedEntries(const TProfileFile& file, const char* section,
                                         const std::string& prefix) {
    std::vector<std::string> entries;
    for (int n = 1;; ++n) {
        const std::string key = prefix + std::to_string(n);
        if (!file.HasKey(section, key)) break;
        entries.push_back(file.ReadString(section, key, ""));
    }
    return entries;
}

}  // namespace

bool StoreActionList(const std::string& exeDir, const std::string& body) {
    try {
        ReplaceOwnFile(exeDir + kActionListFileName, body);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TActionList ReadActionListFile(const std::string& path) {
    const TProfileFile file(path);
    TActionList list;
    list.DownloadServer1 = file.ReadString("release", "download_server_adr1", "");
    list.DownloadServer2 = file.ReadString("release", "download_server_adr2", "");
    list.ReleaseFiles = NumberedEntries(file, "release", "filename");
    list.DownloadDir = file.ReadString("release", "filedir", "");
    list.DownloadRetries = file.ReadInteger("release", "download_retries", 0);
    list.ReplaceUpdater = file.ReadInteger("release", "Upgrade_Renew_Warden", 0) == 1;
    list.CheckShortcuts = file.ReadBool("release", "check_shortcuts", false);
    list.SavePaths = NumberedEntries(file, "save_action", "path");
    list.FilesToDelete = NumberedEntries(file, "files_to_delete", "file");
    list.FoldersToDelete = NumberedEntries(file, "folders_to_delete", "dir");
    return list;
}
