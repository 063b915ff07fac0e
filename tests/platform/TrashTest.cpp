/*
 * Moves folders to the trash and checks on disk where their content and info files end up. The
 * base fixture points the home trash at a temporary folder; the derived one makes the home trash
 * impossible and passes a volume top, so that the volume's trashes and finally plain deletion are
 * reached. Each test makes a folder with a nested file, hands its path to MoveToTrashOrDelete and
 * inspects the result. A true result means that the folder is gone from its place, whether it was
 * trashed or deleted.
 */
#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Points the home trash at a folder of the test's own.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Left empty when the variable was not set, so that TearDown can tell unset from set to an
        // empty string.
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
        // The file sits one level down, so a test that finds it again knows the whole tree was
        // moved. The missing parent folders have to come from WriteFile, as nothing else here
        // makes them.
        WriteFile(folder / "sub" / "file.txt", "content");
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
    EXPECT_EQ(ReadFile(Trash() / "files/old plugins/sub/file.txt"), "content");
    const std::string info = ReadFile(Trash() / "info/old plugins.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + folder.parent_path().string() +
                        "/old%20plugins\nDeletionDate="),
              std::string::npos)
        << info;
}

TEST_F(TrashTest, SameNameTwiceGetsADistinctName) {
    ASSERT_TRUE(MoveToTrashOrDelete(MakeFolder("a/cache").string()));
    // This path ends in a slash, for which filename() of std::filesystem is empty. The trashed
    // name must still be "cache", which then becomes "cache.2" because the first folder holds the
    // plain name.
    ASSERT_TRUE(MoveToTrashOrDelete(MakeFolder("b/cache/").string()));
    EXPECT_TRUE(fs::exists(Trash() / "files/cache"));
    EXPECT_TRUE(fs::exists(Trash() / "files/cache.2"));
    EXPECT_TRUE(fs::exists(Trash() / "info/cache.2.trashinfo"));
}

TEST_F(TrashTest, LongPathsWork) {
    // Eleven pieces of 37 characters are added to the 4 of "deep", giving 411, while each single
    // name stays short. Only the length of the whole path is put to the test.
    std::string relative = "deep";
    while (relative.size() < 400) relative += "/a_rather_long_folder_name_0123456789";
    const fs::path folder = MakeFolder(relative);
    ASSERT_GT(folder.string().size(), 400u);
    EXPECT_TRUE(MoveToTrashOrDelete(folder.string()));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TrashTest, LongNamesAreCutToFitTheTrash) {
    // 250-byte names: with ".trashinfo" they no longer fit in a folder entry. The second
    // one's cut would fall inside a two-byte character and stops before it.
    std::string accents;
    while (accents.size() < 250) accents += "\xC3\xA9";
    const struct {
        std::string name;
        // 245 bytes and the 10 of ".trashinfo" make 255, the usual limit for one name. The accents
        // are 125 characters of two bytes, so a cut at 245 would split one and 244 is the last
        // whole boundary.
        size_t kept;
    } cases[] = {{std::string(250, 'n'), 245}, {accents, 244}};
    for (const auto& c : cases) {
        const fs::path folder = MakeFolder("long/" + c.name);
        ASSERT_TRUE(MoveToTrashOrDelete(folder.string()));
        EXPECT_FALSE(fs::exists(folder));
        const std::string kept = c.name.substr(0, c.kept);
        EXPECT_TRUE(fs::exists(Trash() / "files" / kept / "sub/file.txt"));
        EXPECT_TRUE(fs::exists(Trash() / "info" / (kept + ".trashinfo")));
    }
}

TEST_F(TrashTest, MissingFolderFails) {
    // False is kept for a path with nothing behind it. Falling back to deletion still counts as
    // success.
    EXPECT_FALSE(MoveToTrashOrDelete(dir_.Path() + "/no such folder"));
    EXPECT_FALSE(MoveToTrashOrDelete(""));
}

// The home trash cannot be made under /proc, so the volume's trash is the one asked; the
// test's folder stands in for the volume's top so nothing is written outside it.
class VolumeTrashTest : public TrashTest {
  protected:
    void SetUp() override {
        // The base goes first because it saves the caller's variable for TearDown. Called after
        // the next line, it would point the home trash back at a usable folder.
        TrashTest::SetUp();
        ::setenv("XDG_DATA_HOME", "/proc/no-trash-here", 1);
        fs::create_directories(Top());
    }
    fs::path Top() const { return fs::path(dir_.Path()) / "volume"; }
    std::string Uid() const { return std::to_string(::geteuid()); }
    // Hides the base's Trash(), which names the home trash folder; here the name stands for the
    // action.
    bool Trash(const std::string& relative) {
        return MoveToTrashOrDelete(MakeFolder("volume/" + relative).string(), Top().string());
    }
};

TEST_F(VolumeTrashTest, OwnTrashRecordsPathsRelativeToTheVolume) {
    ASSERT_TRUE(Trash("app/old%dir"));
    EXPECT_FALSE(fs::exists(Top() / "app/old%dir"));
    const fs::path trash = Top() / (".Trash-" + Uid());
    EXPECT_TRUE(fs::exists(trash / "files/old%dir/sub/file.txt"));
    // Only the owner may enter the trash, mode 0700. The mask leaves out the sticky and set-id
    // bits.
    EXPECT_EQ((fs::status(trash).permissions() & fs::perms::all), fs::perms::owner_all);
    const std::string info = ReadFile(trash / "info/old%dir.trashinfo");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The percent sign of the name is itself encoded, as %25.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=app/old%25dir\nDeletionDate=", 0), 0u) << info;
}

TEST_F(VolumeTrashTest, SharedTrashOnlyWhenStickyAndNotALink) {
    const fs::path shared = Top() / ".Trash";
    const fs::path elsewhere = fs::path(dir_.Path()) / "elsewhere";
    fs::create_directories(elsewhere);
    // The target has the very mode that a shared trash needs, so only the link can be the reason
    // for passing it over.
    fs::permissions(elsewhere, fs::perms::all | fs::perms::sticky_bit);

    fs::create_directory_symlink(elsewhere, shared);
    ASSERT_TRUE(Trash("linked"));
    EXPECT_TRUE(fs::exists(Top() / (".Trash-" + Uid()) / "files/linked"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Removes the link and not its target, which frees the name for a real folder.
    fs::remove(shared);

    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    ASSERT_TRUE(Trash("not sticky"));
    EXPECT_TRUE(fs::exists(Top() / (".Trash-" + Uid()) / "files/not sticky"));
    EXPECT_TRUE(fs::is_empty(shared));

    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    ASSERT_TRUE(Trash("sticky"));
    EXPECT_TRUE(fs::exists(shared / Uid() / "files/sticky"));
    EXPECT_TRUE(fs::exists(shared / Uid() / "info/sticky.trashinfo"));
}

TEST_F(VolumeTrashTest, DeletesWhenNoTrashCanBeMade) {
    // A plain file takes the name that the user's own trash needs, and no ".Trash" exists, so no
    // trash is left to use.
    WriteFile(Top() / (".Trash-" + Uid()), "not a folder");
    ASSERT_TRUE(Trash("gone"));
    EXPECT_FALSE(fs::exists(Top() / "gone"));
    EXPECT_EQ(ReadFile(Top() / (".Trash-" + Uid())), "not a folder");
}

TEST_F(VolumeTrashTest, TrashOfAnotherUserIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    const fs::path planted = Top() / (".Trash-" + Uid());
    fs::create_directories(planted / "files");
    fs::create_directories(planted / "info");
    for (const fs::path& folder : {planted, planted / "files", planted / "info"}) {
        // The test runs as root, who could write into these folders whatever their owner. Only a
        // check of the owner keeps the folder out of them, and it is then deleted instead.
        ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    }
    ASSERT_TRUE(Trash("private"));
    EXPECT_FALSE(fs::exists(Top() / "private"));
    EXPECT_TRUE(fs::is_empty(planted / "files"));
}

}  // namespace
