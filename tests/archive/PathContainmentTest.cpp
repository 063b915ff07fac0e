// The path-containment rule: the text check on names from outside and the real-path check
// on the disk.

#include "archive/PathContainment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"

namespace rw::archive {
namespace {

using namespace test;

TEST(PathContainment, JoinsRelativeEntriesAndRefusesTheRest) {
    struct Case {
        std::string entry;
        const char* path;  // null: refused
    };
    const Case cases[] = {
        {"release.zip", "/opt/app/release.zip"},
        {"sub\\dir/file.zip", "/opt/app/sub/dir/file.zip"},
        {"sub/dir/", "/opt/app/sub/dir/"},
        {"sub\\dir\\", "/opt/app/sub/dir/"},
        {"a//b.txt", "/opt/app/a/b.txt"},
        {"a\\\\b.txt", "/opt/app/a/b.txt"},
        {"./file", "/opt/app/file"},
        {"a/./b", "/opt/app/a/b"},
        {"a..b", "/opt/app/a..b"},
        {"...", "/opt/app/..."},
        {"..a/b..", "/opt/app/..a/b.."},
        // ":" is an ordinary character in names on this system.
        {"File::Spec.3pm.gz", "/opt/app/File::Spec.3pm.gz"},
        {"12:30 report.log", "/opt/app/12:30 report.log"},
        {"C:\\Windows\\file", "/opt/app/C:/Windows/file"},
        {" ", "/opt/app/ "},
        {"", nullptr},
        {".", nullptr},
        {"./", nullptr},
        {"/", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"\\\\server\\share\\x", nullptr},
        {"//server/share/x", nullptr},
        {"..", nullptr},
        {"../outside", nullptr},
        {"sub/..", nullptr},
        {"sub/../inside", nullptr},  // harmless, but no ".." is ever taken
        {"sub/../../outside", nullptr},
        {"sub\\..\\..\\outside", nullptr},
        {"a/b/../../../x.txt", nullptr},
        // The system would read these only up to the NUL: "..", and "a".
        {std::string("..\0/evil.txt", 12), nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto path = PathInsideFolder("/opt/app/", c.entry);
        if (c.path) {
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_FALSE(path.has_value()) << *path;
        }
    }
}

TEST(PathContainment, DeepNamesCostLinearTime) {
    std::string entry;
    for (int i = 0; i < 32000; ++i) entry += "a/";
    entry += "f";
    const auto path = PathInsideFolder("/x/", entry);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->size(), 3 + entry.size());
}

TEST(PathContainment, RealPathsOnTheDisk) {
    ScratchFolder sandbox;
    const std::string base = sandbox / "base";
    std::filesystem::create_directories(base + "/sub/deeper");
    std::filesystem::create_directories(sandbox / "outside");
    WriteText(base + "/file.txt", "x");
    ASSERT_EQ(::symlink((sandbox / "outside").c_str(), (base + "/out").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (base + "/in").c_str()), 0);
    ASSERT_EQ(::symlink("../../outside", (base + "/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (base + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink((sandbox / "base").c_str(), (sandbox / "link_to_base").c_str()), 0);

    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {base, true},
        {base + "/", true},
        {base + "/file.txt", true},
        {base + "/sub/deeper", true},
        {base + "/not/yet/there.txt", true},
        {base + "/in/deeper/new.txt", true},
        {base + "/sub/../file.txt", true},
        {base + "/out", false},
        {base + "/out/new.txt", false},
        {base + "/out/not/yet.txt", false},
        {base + "/sub/up/x", false},
        {base + "/dangling", false},
        {base + "/missing/../../x", false},
        {base + "/..", false},
        {sandbox / "outside/x", false},
        {sandbox / "base2/x", false},
        {"/etc/passwd", false},
        {sandbox / "link_to_base/file.txt", true},
        // Up to its NUL the path names file.txt, which lies inside; the text does not.
        {base + std::string("/file.txt\0/../../x", 18), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolvesInsideFolder(base + "/", c.path), c.inside);
    }
    // The folder itself may be reached through a link; a folder that does not exist holds
    // nothing.
    EXPECT_TRUE(ResolvesInsideFolder(sandbox / "link_to_base/", base + "/sub"));
    EXPECT_FALSE(ResolvesInsideFolder(sandbox / "absent/", sandbox / "absent/x"));
}

}  // namespace
}  // namespace rw::archive
