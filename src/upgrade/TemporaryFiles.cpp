#include "upgrade/TemporaryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "transfer/StagingFolder.h"
#include "upgrade/ActionList.h"

void RemoveUpgradeLeftovers(const std::string& exeDir) {
    RemoveStagingFolder(exeDir);
    const std::string actionList = exeDir + kActionListFileName;
    struct stat info {};
    if (::lstat(actionList.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(actionList.c_str());
}
