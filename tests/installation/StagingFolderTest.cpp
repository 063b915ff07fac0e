// The staging folder: its place, its mode, and which server names stay inside it.
#include "installation/StagingFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

TEST(StagingFolderTest, NamesKeepTheirRelativePathInsideTheFolder) {
    const std::string exeDir = "/opt/app/";
    EXPECT_EQ(StagingFolder(exeDir), "/opt/app/.renew-warden-staging/");
    const std::pair<const char*, const char*> allowed[] = {
        {"release.zip", "/opt/app/.renew-warden-staging/release.zip"},
        {"sub\\part.zip", "/opt/app/.renew-warden-staging/sub/part.zip"},
        {"./a/b.zip", "/opt/app/.renew-warden-staging/a/b.zip"},
        // The installation's path rules: ":" is a legal character, empty segments are dropped.
        {"C:\\x.zip", "/opt/app/.renew-warden-staging/C:/x.zip"},
        {"c:x.zip", "/opt/app/.renew-warden-staging/c:x.zip"},
        {"a//b.zip", "/opt/app/.renew-warden-staging/a/b.zip"},
    };
    for (const auto& [name, path] : allowed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StagedPath(exeDir, name), path);
    }
    const char* refused[] = {"",          "../x.zip",       "/etc/x",    "\\etc\\x",
                             "a/../../x", "..\\x.zip",      "folder/",   ".",
                             "a/..",      "sub\\..\\..\\x", "a/../b.zip"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StagedPath(exeDir, name), std::nullopt);
    }
}

TEST(StagingFolderTest, PrepareMakesAPrivateEmptyFolderAndRemoveTakesItAway) {
    const TempDir dir;
    const std::string exeDir = dir.Path() + "/";
    const std::string staging = StagingFolder(exeDir);
    const mode_t oldMask = umask(0);  // the folder must not depend on the umask
    ASSERT_TRUE(PrepareStagingFolder(exeDir));
    umask(oldMask);
    struct stat info {};
    ASSERT_EQ(stat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    WriteFile(staging + "old/deep/file", "left over");
    // A link planted under the staging name is replaced, its target left alone.
    ASSERT_TRUE(PrepareStagingFolder(exeDir));
    EXPECT_TRUE(fs::is_empty(staging));
    fs::remove(staging);
    WriteFile(exeDir + "elsewhere/keep", "keep");
    fs::create_directory_symlink(exeDir + "elsewhere", exeDir + ".renew-warden-staging");
    ASSERT_TRUE(PrepareStagingFolder(exeDir));
    EXPECT_FALSE(fs::is_symlink(exeDir + ".renew-warden-staging"));
    EXPECT_TRUE(fs::exists(exeDir + "elsewhere/keep"));

    RemoveStagingFolder(exeDir);
    EXPECT_FALSE(fs::exists(exeDir + ".renew-warden-staging"));
    RemoveStagingFolder(exeDir);  // nothing there: harmless
}
