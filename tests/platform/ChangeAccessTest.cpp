// What the access check answers for a user who does not own the installation: root makes the
// tree, nobody asks.
#include "platform/ChangeAccess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AsNobody.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace {

TEST(ChangeAccess, AnswersForTheUserWhoAsks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a tree another user cannot change";
    TempDir dir;
    const std::string root = dir / "root-owned", own = dir / "nobody-owned";
    WriteFile(root + "/file", "root's");
    WriteFile(own + "/file", "nobody's");
    WriteFile(own + "/roots-file", "root's");
    WriteFile(root + "/sub/nobodys-file", "nobody's");
    ASSERT_EQ(::chown(own.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(::chown((own + "/file").c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(::chown((root + "/sub/nobodys-file").c_str(), test::kNobody, test::kNobody), 0);
    // nobody's folder in one of root's, as /opt/app may be: the folder is nobody's to change.
    const std::string inRoots = root + "/nobodys-folder";
    WriteFile(inRoots + "/file", "nobody's");
    ASSERT_EQ(::chown(inRoots.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(::chown((inRoots + "/file").c_str(), test::kNobody, test::kNobody), 0);

    const struct {
        std::string path;
        bool folder;
        bool root, nobody;
    } cases[] = {
        {root, true, true, false},
        {own, true, true, true},
        {root + "/file", false, true, false},
        {own + "/file", false, true, true},
        {own + "/roots-file", false, true, false},         // the file is root's, 0644
        {root + "/sub/nobodys-file", false, true, false},  // its folder is root's
        {inRoots, true, true, true},
        {inRoots + "/file", false, true, true},
        {own + "/missing", false, false, false},
        {own + "/missing/", true, false, false},
    };
    const auto ask = [](const auto& c) {
        return c.folder ? CanChangeFolder(c.path) : CanChangeFile(c.path);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ask(c), c.root);
    }
    test::AsNobody nobody;
    ASSERT_TRUE(nobody.Active());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ask(c), c.nobody);
    }
}

}  // namespace
