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

namespace {

bool RealParentInside(const std::filesystem::path& root, const std::string& path) {
    std::error_code error;
    const auto parent =
        std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), error);
    if (error) return false;
    const auto relative = parent.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

void DeleteFilesQuietly(const std::string& folder, const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::weakly_canonical(fs::path(folder) / ".", error);
    if (error) return;
    for (const std::string& path : paths) {
        if (!RealParentInside(root, path)) continue;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error || !fs::exists(status) || fs::is_directory(status)) continue;
        fs::remove(path, error);
    }
}
