#include "transfer/StagingFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::string StagingFolder(const std::string& exeDir) { return exeDir + ".renew-warden-staging/"; }

bool PrepareStagingFolder(const std::string& exeDir) {
    const std::string folder = StagingFolder(exeDir);
    RemoveStagingFolder(exeDir);
    // mkdir with the mode, so the folder is never open to others, not even for a moment.
    if (::mkdir(folder.c_str(), 0700) != 0) return false;
    return ::chmod(folder.c_str(), 0700) == 0;  // the umask may have taken bits away
}

void RemoveStagingFolder(const std::string& exeDir) {
    std::string folder = StagingFolder(exeDir);
    folder.pop_back();  // without the slash, so a link is removed and not followed
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::optional<std::string> StagedPath(const std::string& exeDir, const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    if (name.front() == '/' || name.front() == '\\') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // "C:..."
    if (name.back() == '/' || name.back() == '\\') return std::nullopt;

    std::vector<std::string> parts;
    std::string part;
    const auto endPart = [&]() -> bool {
        if (part == "..") {
            if (parts.empty()) return false;  // would leave the folder
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (const char c : name) {
        if (c == '/' || c == '\\') {
            if (!endPart()) return std::nullopt;
        } else {
            part += c;
        }
    }
    if (!endPart() || parts.empty()) return std::nullopt;

    std::string path = StagingFolder(exeDir);
    for (std::size_t i = 0; i < parts.size(); ++i) path += (i ? "/" : "") + parts[i];
    return path;
}
