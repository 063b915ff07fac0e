#include "upgrade/TemporaryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Files.h"
#include "transfer/StagingFolder.h"
#include "upgrade/ActionList.h"

void RemoveUpgradeLeftovers(const std::string& exeDir) {
    RemoveStagingFolder(exeDir);
    const std::string actionList = exeDir + kActionListFileName;
    struct stat info {};
    if (::lstat(actionList.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(actionList.c_str());
}

void RemovePartialWrites(const std::string& folder, const std::string& target) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (!IsPartialWrite(name) || !name.starts_with(target) || entry.is_directory(ignored))
            continue;
        std::filesystem::remove(entry.path(), ignored);
    }
}
