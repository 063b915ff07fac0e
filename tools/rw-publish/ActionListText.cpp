/*
 * Turns an action list into INI text by appending line after line to one string. The [release]
 * section is always written, while the sections for saving and deleting appear only if they have
 * entries.
 */
#include "ActionListText.h"

namespace rw::publish {
namespace {

// Numbers the keys from 1: "filename" with a.zip and b.zip gives filename1=a.zip and
// filename2=b.zip. Values go in unescaped, so they must hold no line break.
void Numbered(std::string& text, const std::string& key, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        text += key + std::to_string(i + 1) + "=" + values[i] + "\n";
}

}  // namespace

std::string ActionListText(const ActionList& list) {
    std::string text = "[release]\n";
    for (std::size_t i = 0; i < list.DownloadServers.size(); ++i)
        text +=
            "download_server_adr" + std::to_string(i + 1) + "=" + list.DownloadServers[i] + "\n";
    text += "filedir=" + list.DownloadDir + "\n";
    Numbered(text, "filename", list.Archives);
    text += "download_retries=" + std::to_string(list.DownloadRetries) + "\n";
    text += "check_shortcuts=" + std::string(list.CheckShortcuts ? "1" : "0") + "\n";
    text += "Upgrade_Renew_Warden=" + std::string(list.ReplaceUpdater ? "1" : "0") + "\n";
    // An empty list leaves out its section header too.
    if (!list.SavePaths.empty()) {
        text += "[save_action]\n";
        Numbered(text, "path", list.SavePaths);
    }
    if (!list.FilesToDelete.empty()) {
        text += "[files_to_delete]\n";
        Numbered(text, "file", list.FilesToDelete);
    }
    if (!list.FoldersToDelete.empty()) {
        text += "[folders_to_delete]\n";
        Numbered(text, "dir", list.FoldersToDelete);
    }
    return text;
}

}  // namespace rw::publish
