// Shortcut files on disk: desktop entries read and retargeted in place, checked against
// hand-written expectations and against desktop-file-validate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "TestFiles.h"
#include "documents/Shortcut.h"

namespace {

namespace fs = std::filesystem;

const std::string DataDir = std::string(RW_TEST_DATA_DIR) + "/desktop/";

// The result is true only for exit status zero, so a machine without desktop-file-validate gives
// false just as an invalid entry does. The single quotes let the path hold spaces but not a single
// quote.
bool DesktopFileValid(const std::string& path) {
    const std::string command = "desktop-file-validate '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(ShortcutFileTest, RewritesFixturesByteForByteAndStaysValid) {
    struct Case {
        const char* fixture;
        const char* oldProgram;
        const char* newProgram;
    };
    const Case cases[] = {
        {"quoted", "/opt/My App/bin/myapp", "/opt/My App/bin/Renew_Warden"},
        {"escaped", "/opt/Cost $ Tool\\old/MyApp.EXE", "/opt/Cost $ Tool\\old/Renew_Warden"},
        {"crlf", "/usr/local/viewer/viewer", "/usr/local/viewer/Renew_Warden"},
        {"quoting_needed", "/opt/tool/tool", "/opt/tool/Renew Warden"},
    };
    // One folder serves all four cases, because the count at the end expects exactly one file for
    // each. A new case means raising that 4.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string entry = dir.Path() + "/" + c.fixture + ".desktop";
        fs::copy_file(DataDir + c.fixture + ".desktop", entry);
        ASSERT_EQ(::chmod(entry.c_str(), 0640), 0);
        // A file newly created by the test would belong to the test's own user, so a different
        // owner and group show that the rewrite carries them over. Giving a file to another user
        // needs root on Linux; without it the test stops here.
        ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0);
        // Validity is demanded after the rewrite only where it was found before, so a missing
        // validator or a fixture it rejects doesn't fail the test.
        const bool validBefore = DesktopFileValid(entry);

        EXPECT_EQ(ReadShortcutTarget(entry), c.oldProgram);
        ASSERT_TRUE(WriteShortcutTarget(entry, c.newProgram));

        EXPECT_EQ(ReadFile(entry), ReadFile(DataDir + c.fixture + ".expected"));
        EXPECT_EQ(ReadShortcutTarget(entry), c.newProgram);
        if (validBefore) {
            EXPECT_TRUE(DesktopFileValid(entry));
        }
        struct stat info {};
        ASSERT_EQ(::stat(entry.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds and keeps the permission,
        // setuid, setgid and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    // Only the entries themselves remain: no temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 4);
}

TEST(ShortcutFileTest, ReadOnlyLinkedMissingAndProgramlessEntriesStay) {
    TempDir dir;
    const std::string original = ReadFile(DataDir + "quoted.desktop");

    const std::string readOnly = dir.Path() + "/readonly.desktop";
    WriteFile(readOnly, original);
    // Root can open a 0444 file for writing, so when the tests run as root the refusal has to come
    // from the mode bits and not from a failed open.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    EXPECT_FALSE(WriteShortcutTarget(readOnly, "/opt/My App/bin/RW"));
    EXPECT_EQ(ReadFile(readOnly), original);

    // A link is not followed, so nothing outside the searched tree is read or rewritten.
    const std::string target = dir.Path() + "/target.desktop";
    const std::string link = dir.Path() + "/link.desktop";
    WriteFile(target, original);
    fs::create_symlink(target, link);
    EXPECT_EQ(ReadShortcutTarget(link), std::nullopt);
    EXPECT_FALSE(WriteShortcutTarget(link, "/opt/My App/bin/RW"));
    EXPECT_EQ(ReadFile(target), original);
    EXPECT_TRUE(fs::is_symlink(link));

    const std::string missing = dir.Path() + "/missing.desktop";
    EXPECT_EQ(ReadShortcutTarget(missing), std::nullopt);
    EXPECT_FALSE(WriteShortcutTarget(missing, "/opt/RW"));
    EXPECT_FALSE(fs::exists(missing));

    const std::string noProgram = dir.Path() + "/link-type.desktop";
    // An entry of type Link carries a URL and no Exec line, so there is no program to read or
    // replace.
    const std::string linkEntry = "[Desktop Entry]\nType=Link\nName=Site\nURL=http://localhost/\n";
    WriteFile(noProgram, linkEntry);
    EXPECT_EQ(ReadShortcutTarget(noProgram), std::nullopt);
    EXPECT_FALSE(WriteShortcutTarget(noProgram, "/opt/RW"));
    EXPECT_EQ(ReadFile(noProgram), linkEntry);
}

}  // namespace
