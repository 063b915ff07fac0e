/*
 * Reads and formats the version mark; exeDir must end in "/", as the name is appended directly.
 */
#include "core/DeclinedVersion.h"

#include "platform/Files.h"

std::string DeclinedVersion(const std::string& exeDir) {
    const std::string path = exeDir + kDeclinedVersionName;
    if (!FileExists(path)) return {};
    // A failed read gives the same empty result as a missing file.
    try {
        std::string text = ReadFileBytes(path);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

std::string DeclinedVersionText(const std::string& version) { return version + "\n"; }
