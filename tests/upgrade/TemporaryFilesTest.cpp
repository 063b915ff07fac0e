#include "upgrade/TemporaryFiles.h"

#include <gtest/gtest.h>

#include "upgrade/InstallPath.h"

namespace {

TEST(InstallPath, KeepsEntriesInsideTheFolder) {
    struct Case {
        const char* entry;
        const char* path;  // null: refused
    };
    const Case cases[] = {
        {"release.zip", "/opt/app/release.zip"},
        {"sub\\dir/file.zip", "/opt/app/sub/dir/file.zip"},
        {"./file", "/opt/app/file"},
        {"a..b", "/opt/app/a..b"},
        {"", nullptr},
        {".", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:\\Windows\\file", "/opt/app/C:/Windows/file"},  // ":" is legal in names
        {"..", nullptr},
        {"../outside", nullptr},
        {"sub/../../outside", nullptr},
        {"sub\\..\\..\\outside", nullptr},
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

TEST(TemporaryFiles, ReleaseFilesWithSignaturesThenTheActionList) {
    EXPECT_EQ(TemporaryFilesToRemove("/opt/app/", {}),
              std::vector<std::string>{"/opt/app/actionlist.ini"});
    EXPECT_EQ(
        TemporaryFilesToRemove("/opt/app/", {"a.zip", "../b.zip", "", "c\\d.zip"}),
        (std::vector<std::string>{"/opt/app/a.zip", "/opt/app/a.zip.minisig", "/opt/app/c/d.zip",
                                  "/opt/app/c/d.zip.minisig", "/opt/app/actionlist.ini"}));
}

}  // namespace
