#include "upgrade/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"

namespace {

TEST(TemporaryFiles, StagingFolderAndActionListGoLinksAreNotFollowed) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string exeDir = dir.Path() + "/install/";
    WriteFile(exeDir + ".renew-warden-staging/sub/a.zip", "x");
    WriteFile(exeDir + "actionlist.ini", "x");
    WriteFile(exeDir + "release.zip", "the user's own file");
    WriteFile(dir / "elsewhere/keep", "x");
    RemoveUpgradeLeftovers(exeDir);
    EXPECT_FALSE(fs::exists(exeDir + ".renew-warden-staging"));
    EXPECT_FALSE(fs::exists(exeDir + "actionlist.ini"));
    EXPECT_TRUE(fs::exists(exeDir + "release.zip"));

    // Links in their place are removed, and what they point at stays.
    fs::create_directory_symlink(dir.Path() + "/elsewhere", exeDir + ".renew-warden-staging");
    fs::create_symlink(dir.Path() + "/elsewhere/keep", exeDir + "actionlist.ini");
    RemoveUpgradeLeftovers(exeDir);
    EXPECT_FALSE(fs::exists(fs::symlink_status(exeDir + ".renew-warden-staging")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(exeDir + "actionlist.ini")));
    EXPECT_TRUE(fs::exists(dir.Path() + "/elsewhere/keep"));
}

}  // namespace
