// The file services on Windows: what the updater relies on where Windows behaves otherwise
// than Linux (read-only marks, mandatory locks, wide names, drive paths).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "TempDir.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "platform/DurableFiles.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/FreeSpace.h"
#include "platform/SystemPaths.h"

namespace fs = std::filesystem;

namespace {

// A name outside ASCII, so every call must go through the wide-character API.
const std::string kWideName = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.ini";

}  // namespace

TEST(WindowsFiles, ReplacesContentsUnderAWideNameAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir / kWideName;
    // The first call creates the file and the second replaces an existing one, so both cases run
    // under the wide name.
    ReplaceFileContents(path, "first");
    ReplaceFileContents(path, "second");
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(ReadFileBytes(path), "second");
    // The distance between the two iterators is the number of entries in the folder. One means
    // that only the target is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(WindowsFiles, ARead_onlyFileIsRefusedAndKept) {
    TempDir dir;
    const std::string path = dir / "settings.ini";
    WriteFile(path, "kept", 0444);
    try {
        ReplaceFileContents(path, "lost");
        FAIL() << "a read-only file was replaced";
    } catch (const std::system_error& error) {
        // The error carries the errno number, so callers can tell a refused file from a missing
        // one, which gives ENOENT in the next test.
        EXPECT_EQ(error.code().value(), EACCES);
    }
    EXPECT_EQ(ReadFileBytes(path), "kept");
}

TEST(WindowsFiles, ReadingAMissingFileOrAFolderThrowsWithTheCause) {
    TempDir dir;
    try {
        ReadFileBytes(dir / "missing");
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_THROW(ReadFileBytes(dir.Path()), std::system_error);
    EXPECT_FALSE(FileExists(dir.Path()));
    // Here a missing file is an ordinary answer, an empty optional, where ReadFileBytes throws.
    EXPECT_FALSE(ReadOwnFile(dir / "missing").has_value());
}

TEST(WindowsFiles, MoveReplacingPutsTheNewFileOverTheOld) {
    TempDir dir;
    WriteFile(dir / "new", "new");
    WriteFile(dir / "old", "old");
    // The target exists already, which a plain rename on Windows would refuse.
    ASSERT_TRUE(MoveReplacing(dir / "new", dir / "old"));
    EXPECT_EQ(ReadFile(dir / "old"), "new");
    EXPECT_FALSE(Exists(dir / "new"));
    EXPECT_TRUE(SyncFile(dir / "old"));
    EXPECT_TRUE(SyncVolumeOf(dir.Path()));
}

TEST(WindowsFiles, TheAppendFileIsCreatedOnceAndGrows) {
    TempDir dir;
    const std::string path = dir / "journal";
    {
        // The inner block ends this object's life before the same path is opened again below.
        TDurableAppendFile file;
        ASSERT_TRUE(file.Create(path, true));
        EXPECT_TRUE(file.Append("one\n"));
    }
    TDurableAppendFile again;
    EXPECT_FALSE(again.Create(path, true)) << "an existing journal must not be made anew";
    TDurableAppendFile existing;
    ASSERT_TRUE(existing.OpenExisting(path, false));
    EXPECT_TRUE(existing.Append("two\n"));
    // Opening an existing file must continue at its end. Writing from the start would leave only
    // "two\n", as both texts are four bytes long.
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
}

TEST(WindowsFiles, TheLockKeepsASecondHolderOutButNotItsReaders) {
    TempDir dir;
    const std::string path = dir / "upgrade.lock";
    std::optional<TFileLock> first = TFileLock::TryTake(path, "pid 1");
    ASSERT_TRUE(first.has_value());
    // Starts as false, so a true value below must come from TryTake. It lets a caller tell a lock
    // held by another from a different failure.
    bool taken = false;
    EXPECT_FALSE(TFileLock::TryTake(path, "pid 2", &taken).has_value());
    EXPECT_TRUE(taken);
    // Locks on Windows are mandatory: a locked range cannot be read through another handle. The
    // holder's text must therefore stay readable while the first lock is still held.
    EXPECT_EQ(TFileLock::HolderOf(path), "pid 1");
    // Destroying the object is what releases the lock, so the next attempt succeeds on the same
    // path.
    first.reset();
    EXPECT_TRUE(TFileLock::TryTake(path, "pid 3").has_value());
}

TEST(WindowsFiles, SystemPathsUseForwardSlashes) {
    const std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.find('\\'), std::string::npos) << exe;
    EXPECT_TRUE(exe.ends_with(".exe")) << exe;
    EXPECT_TRUE(FileExists(exe));
    const std::string temporary = TemporaryFolder();
    // With the slash at the end, a file name can be appended directly.
    EXPECT_TRUE(temporary.ends_with("/")) << temporary;
    EXPECT_TRUE(fs::is_directory(temporary)) << temporary;
    EXPECT_TRUE(FreeBytesAt(temporary).has_value());
}

TEST(WindowsCodePages, TheOemAndAnsiPagesConvertThroughTheSystem) {
    CodePageConverter converter;
    std::string out;
    converter.AppendUtf8(out, "\x81\xE1", 437);  // u umlaut, sharp s
    EXPECT_EQ(out, "\xC3\xBC\xC3\x9F");
    // AppendUtf8 adds to what the string holds, so it is emptied between the cases.
    out.clear();
    // This expects a system whose ANSI page has the euro sign at 0x80, as page 1252 does.
    converter.AppendUtf8(out, "\x80", kAnsiCodePage);  // the euro sign
    EXPECT_EQ(out, "\xE2\x82\xAC");
    out.clear();
    converter.AppendUtf8(out, "abc", 12345);  // no such page: read as ANSI
    EXPECT_EQ(out, "abc");
}
