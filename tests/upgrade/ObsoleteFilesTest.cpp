#include "upgrade/ObsoleteFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

class ObsoleteFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exe_ = dir_.Path() + "/install/";
        outside_ = dir_.Path() + "/outside/";
        for (const char* folder : {"install/sub/deep", "install/plugins_a/x", "install/plugins_b",
                                   "install/keep", "outside"})
            fs::create_directories(dir_.Path() + "/" + folder);
        for (const char* file : {"install/old.dll", "install/sub/deep/old.txt", "install/ro.dll",
                                 "install/keep/file", "outside/victim", "install/sub/deep/x"})
            WriteFile(dir_ / file, "x");
        ::chmod((exe_ + "ro.dll").c_str(), 0444);
        fs::create_directory_symlink(outside_, exe_ + "escape");
    }
    bool Exists(const std::string& path) const {
        return fs::exists(fs::symlink_status(dir_.Path() + "/" + path));
    }

    TempDir dir_;
    std::string exe_, outside_;
};

TEST_F(ObsoleteFilesTest, RemovesListedFilesAndKeepsEverythingElse) {
    RemoveObsoleteFiles(exe_,
                        {"old.dll", "sub\\deep\\old.txt", "missing.dll", "ro.dll", "",
                         "../outside/victim", "/etc/hostname", "escape/victim", "keep"},
                        [](const std::string& path) { return ::unlink(path.c_str()) == 0; });
    EXPECT_FALSE(Exists("install/old.dll"));
    EXPECT_FALSE(Exists("install/sub/deep/old.txt"));
    EXPECT_TRUE(Exists("install/ro.dll"));  // read-only stays
    EXPECT_TRUE(Exists("outside/victim"));
    EXPECT_TRUE(Exists("install/keep/file"));
}

TEST_F(ObsoleteFilesTest, RemovesListedFoldersWithWildcardsAndStaysInside) {
    std::vector<std::string> deleted;
    const auto remove = [&](const std::string& path) {
        deleted.push_back(path);
        fs::remove_all(path);
        return true;
    };
    RemoveObsoleteFolders(
        exe_, {"sub\\deep", "PLUGINS_*", "escape", "..", "", ".", "../outside", "/tmp", "missing"},
        remove);
    EXPECT_EQ(deleted, (std::vector<std::string>{exe_ + "sub/deep", exe_ + "plugins_a",
                                                 exe_ + "plugins_b"}));
    EXPECT_TRUE(Exists("install/keep/file"));
    EXPECT_TRUE(Exists("outside/victim"));
    EXPECT_TRUE(Exists("install/escape"));
}

}  // namespace
