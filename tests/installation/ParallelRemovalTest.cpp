// Removals several at a time: a whole tree goes, a link in it goes without what it leads to,
// and a list of set-aside files and folders goes whatever its order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "installation/ParallelRemoval.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << path.filename().string();
}

TEST(ParallelRemovalTest, ATreeOfManyFilesGoesButNotWhatItsLinksLeadTo) {
    TempDir temp;
    const fs::path root = fs::path(temp.Path()) / "tree";
    for (int folder = 0; folder < 20; ++folder)
        for (int file = 0; file < 30; ++file)
            Write(root / ("d" + std::to_string(folder)) / "deeper" / ("f" + std::to_string(file)));
    fs::create_directories(root / "empty/too");
    const fs::path outside = fs::path(temp.Path()) / "outside";
    Write(outside / "kept.txt");
    fs::create_directory_symlink(outside, root / "d3/link");

    RemoveTreeTogether(root.string() + "/");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));

    // A link in the tree's place is removed itself.
    fs::create_directory_symlink(outside, root);
    RemoveTreeTogether(root.string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
    RemoveTreeTogether(root.string());  // nothing there: nothing happens
}

TEST(ParallelRemovalTest, SetAsideFilesAndFoldersGoInAnyOrder) {
    TempDir temp;
    const fs::path aside = fs::path(temp.Path()) / "aside";
    std::vector<std::string> paths;
    // Folders listed before the files they hold, and parents before children.
    fs::create_directories(aside / "outer/inner");
    paths.push_back((aside / "outer").string());
    paths.push_back((aside / "outer/inner").string());
    for (int i = 0; i < 100; ++i) {
        const fs::path file = aside / (i % 2 ? "outer/inner" : "outer") / ("old" + std::to_string(i));
        Write(file);
        paths.push_back(file.string());
    }
    paths.push_back((aside / "never-there").string());
    Write(aside / "not-listed");

    RemoveEntriesTogether(paths);
    EXPECT_FALSE(fs::exists(aside / "outer"));
    EXPECT_TRUE(fs::exists(aside / "not-listed"));
}

}  // namespace
