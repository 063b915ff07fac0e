/*
 * Stores one version per mark file and turns disk errors into plain results: an unreadable mark
 * reads as empty, a failed write gives false. The writer adds a newline and the reader strips
 * trailing line ends, so "2.1" comes back as "2.1".
 */
#include "core/StartWatch.h"

#include "platform/FileEntries.h"
#include "platform/Files.h"

std::string VersionMarkText(const std::string& version) { return version + "\n"; }

std::string ReadVersionMark(const std::string& exeDir, const char* name) {
    const std::string path = exeDir + name;
    if (!FileExists(path)) return {};
    try {
        std::string text = ReadFileBytes(path);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // A file holding only line ends gives the same empty text as no mark.
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

bool WriteVersionMark(const std::string& exeDir, const char* name, const std::string& version) {
    try {
        ReplaceOwnFile(exeDir + name, VersionMarkText(version));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RemoveVersionMark(const std::string& exeDir, const char* name) {
    RemoveFileEntry(exeDir + name);
}
