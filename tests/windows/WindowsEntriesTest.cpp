// The file-entry services on Windows: kinds, the read-only mark as permission bits, fresh
// names, and removal that refuses folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "TempDir.h"
#include "TestFiles.h"
#include "platform/FileEntries.h"
#include "platform/FileStream.h"

namespace fs = std::filesystem;

TEST(WindowsEntries, KindsSizesAndTheRead_onlyMark) {
    TempDir dir;
    WriteFile(dir / "file.txt", "12345");
    WriteFile(dir / "locked.txt", "x", 0444);
    fs::create_directory(dir / "folder");
    const auto file = EntryStatus(dir / "file.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->kind, TEntryKind::File);
    EXPECT_EQ(file->size, 5u);
    // Windows keeps a single read-only mark, not separate bits for owner, group and others: a file
    // without it reads as 0666, one with it as 0444.
    EXPECT_EQ(file->permissions, 0666u);
    EXPECT_GT(file->modifiedNanoseconds, 0);
    EXPECT_EQ(EntryStatus(dir / "locked.txt")->permissions, 0444u);
    EXPECT_EQ(FollowedEntryStatus(dir / "folder")->kind, TEntryKind::Folder);
    EXPECT_FALSE(EntryStatus(dir / "missing").has_value());
    // Read directly after the failing call, since a later call may set errno anew.
    EXPECT_EQ(errno, ENOENT);

    ASSERT_TRUE(SetPermissions(dir / "file.txt", 0444));
    EXPECT_FALSE(EntryStatus(dir / "file.txt")->permissions & 0200);
    // 0644 can only clear the read-only mark. The status would then show 0666 and not 0644, which
    // is why the next line tests the owner's write bit 0200 alone.
    ASSERT_TRUE(SetPermissions(dir / "file.txt", 0644));
    EXPECT_TRUE(EntryStatus(dir / "file.txt")->permissions & 0200);
}

TEST(WindowsEntries, NewNamesAreNeverThoseOfExistingEntries) {
    TempDir dir;
    EXPECT_TRUE(CreateNewFile(dir / "script.bat", "echo\r\n"));
    EXPECT_FALSE(CreateNewFile(dir / "script.bat", "other"));
    EXPECT_EQ(errno, EEXIST);
    // The refused second creation must not have emptied or changed the file that was there.
    EXPECT_EQ(ReadFile(dir / "script.bat"), "echo\r\n");

    const auto file = CreateUniqueFile(dir / "backup.");
    const auto folder = MakeUniqueFolder(dir / "work-");
    // Both results are optionals, so they must be known to hold a path before they are
    // dereferenced below.
    ASSERT_TRUE(file && folder);
    EXPECT_NE(*file, *folder);
    EXPECT_EQ(EntryStatus(*file)->kind, TEntryKind::File);
    EXPECT_EQ(EntryStatus(*folder)->kind, TEntryKind::Folder);
    EXPECT_TRUE(MakeFolder(dir / "made"));
    EXPECT_FALSE(MakeFolder(dir / "made"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(MakePrivateFolder(dir / "private"));

    auto names = FolderEntryNames(dir.Path());
    ASSERT_TRUE(names.has_value());
    // The five are script.bat, the unique file, the unique folder, "made" and "private". The count
    // also shows that the two refused creations left nothing behind and that "." and ".." are not
    // listed.
    EXPECT_EQ(names->size(), 5u);
}

TEST(WindowsEntries, RemovalTakesFilesAndEmptyFoldersOnly) {
    TempDir dir;
    // The folder "full" comes into being with the file written into it, so it is not empty when
    // the removals below are tried.
    WriteFile(dir / "full/file", "x");
    // Each removal refuses for its own reason: this one because the entry is a folder, the next
    // because the folder still holds a file. Once the file is gone, the same folder removal
    // succeeds.
    EXPECT_FALSE(RemoveFileEntry(dir / "full"));
    EXPECT_FALSE(RemoveEmptyFolder(dir / "full"));
    EXPECT_TRUE(RemoveFileEntry(dir / "full/file"));
    EXPECT_TRUE(RemoveEmptyFolder(dir / "full"));
    EXPECT_FALSE(Exists(dir / "full"));
    EXPECT_FALSE(RemoveFileEntry(dir / "full"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(WindowsEntries, ResolvedPathsAreAbsoluteWithForwardSlashes) {
    TempDir dir;
    fs::create_directories(dir / "a/b");
    // "a/./b/.." goes into b and back out, so the path left is the one ending in "/a".
    const auto resolved = ResolvedPath(dir / "a/./b/..");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(resolved->ends_with("/a")) << *resolved;
    EXPECT_EQ(resolved->find('\\'), std::string::npos) << *resolved;
    EXPECT_FALSE(ResolvedPath(dir / "missing").has_value());
}

TEST(WindowsEntries, AStreamWritesRewindsAndReads) {
    TempDir dir;
    TFileStream out;
    ASSERT_TRUE(out.CreateForWriting(dir / "download.part"));
    EXPECT_TRUE(out.Write("first try"));
    // Truncating must also move the write position back to the start. If it stayed after the nine
    // bytes of "first try", "second" would land behind a gap and the file would be 15 bytes long
    // instead of 6.
    EXPECT_TRUE(out.Truncate());
    EXPECT_TRUE(out.Write("second"));
    EXPECT_TRUE(out.Close());
    TFileStream in;
    ASSERT_TRUE(in.OpenForReading(dir / "download.part"));
    char buffer[16];
    // The buffer is larger than the file, so a read gives the number of bytes it got, here 6, and
    // the next one gives 0 for the end of the file.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);
    TFileStream missing;
    EXPECT_FALSE(missing.OpenForReading(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
}
