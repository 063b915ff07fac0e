#include "upgrade/TemporaryFiles.h"

#include <filesystem>
#include <system_error>

#include "upgrade/InstallPath.h"

std::vector<std::string> TemporaryFilesToRemove(const std::string& exeDir,
                                                const std::vector<std::string>& releaseFiles) {
    std::vector<std::string> paths;
    for (const std::string& entry : releaseFiles) {
        const auto path = PathInsideFolder(exeDir, entry);
        if (!path) continue;
        paths.push_back(*path);
        paths.push_back(*path + ".minisig");
    }
    paths.push_back(exeDir + kActionListFileName);
    return paths;
}

void DeleteFilesQuietly(const std::string& folder, const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const std::string& path : paths) {
        if (!RealParentInsideFolder(folder, path)) continue;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error || !fs::exists(status) || fs::is_directory(status)) continue;
        fs::remove(path, error);
    }
}
