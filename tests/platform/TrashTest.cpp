#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Points the home trash at a folder of the test's own.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) oldDataHome_ = old;
        ::setenv("XDG_DATA_HOME", (dir_.Path() + "/data").c_str(), 1);
    }
    void TearDown() override {
        if (oldDataHome_)
            ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    fs::path MakeFolder(const std::string& relative) {
        const fs::path folder = fs::path(dir_.Path()) / relative;
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "sub" / "file.txt") << "content";
        return folder;
    }
    fs::path Trash() const { return fs::path(dir_.Path()) / "data" / "Trash"; }

    TempDir dir_;
    std::optional<std::string> oldDataHome_;
};

TEST_F(TrashTest, MovesFolderIntoHomeTrashWithInfo) {
    const fs::path folder = MakeFolder("install/old plugins");
    ASSERT_TRUE(MoveToTrashOrDelete(folder.string()));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ReadFileBytes((Trash() / "files/old plugins/sub/file.txt").string()), "content");
    const std::string info = ReadFileBytes((Trash() / "info/old plugins.trashinfo").string());
    EXPECT_NE(info.find("[Trash Info]\nPath=" + folder.parent_path().string() +
                        "/old%20plugins\nDeletionDate="),
              std::string::npos)
        << info;
}

TEST_F(TrashTest, SameNameTwiceGetsADistinctName) {
    ASSERT_TRUE(MoveToTrashOrDelete(MakeFolder("a/cache").string()));
    ASSERT_TRUE(MoveToTrashOrDelete(MakeFolder("b/cache/").string()));
    EXPECT_TRUE(fs::exists(Trash() / "files/cache"));
    EXPECT_TRUE(fs::exists(Trash() / "files/cache.2"));
    EXPECT_TRUE(fs::exists(Trash() / "info/cache.2.trashinfo"));
}

TEST_F(TrashTest, LongPathsWork) {
    std::string relative = "deep";
    while (relative.size() < 400) relative += "/a_rather_long_folder_name_0123456789";
    const fs::path folder = MakeFolder(relative);
    ASSERT_GT(folder.string().size(), 400u);
    EXPECT_TRUE(MoveToTrashOrDelete(folder.string()));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TrashTest, MissingFolderFails) {
    EXPECT_FALSE(MoveToTrashOrDelete(dir_.Path() + "/no such folder"));
    EXPECT_FALSE(MoveToTrashOrDelete(""));
}

TEST_F(TrashTest, DeletesWhenNoTrashCanBeMade) {
    // A data home that cannot be created sends the folder to the volume trash or deletes it;
    // either way it is gone from its place.
    ::setenv("XDG_DATA_HOME", "/proc/no-trash-here", 1);
    const fs::path folder = MakeFolder("gone");
    EXPECT_TRUE(MoveToTrashOrDelete(folder.string()));
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
