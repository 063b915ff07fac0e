// The action list that request 3 returns: INI text the updater stores as "actionlist.ini"
// and reads with the profile-file rules (numbered keys from 1, first occurrence wins).
// Pure text generation.
#pragma once

#include <string>
#include <vector>

namespace rw::publish {

struct ActionList {
    std::vector<std::string> DownloadServers;  // one or two addresses, without a final "/"
    std::string DownloadDir;                   // "/<folder>/releases/<version>"
    std::vector<std::string> Archives;         // file names in that folder
    int DownloadRetries = 3;
    bool CheckShortcuts = false;
    bool ReplaceUpdater = false;
    std::vector<std::string> SavePaths;
    std::vector<std::string> FilesToDelete;
    std::vector<std::string> FoldersToDelete;
};

std::string ActionListText(const ActionList& list);

}  // namespace rw::publish
