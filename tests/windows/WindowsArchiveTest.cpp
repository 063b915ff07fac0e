// The archive engine on Windows: names compared without case where the file system does,
// wide names on disk, drive paths, and read-only marks in place of Unix modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "TestFiles.h"
#include "archive/FileSystem.h"
#include "archive/PathNames.h"
#include "archive/ZipArchiver.h"

namespace fs = std::filesystem;
using namespace rw::archive;

namespace {

// Packs, lists and extracts small archives with TZipArchiver on Windows and checks the path rules
// that hold there. Add, Names and Extract each use an archiver of their own and close the archive,
// so a test sees only what was written to disk. Calling Add twice on one archive adds to it.
void Add(const std::string& archive, const std::string& base, const std::string& mask) {
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    zip.OpenArchive();
    zip.AddFiles(mask, kDefaultSearchAttr, "");
    zip.CloseArchive();
}

std::vector<std::string> Names(const std::string& archive) {
    TZipArchiver zip;
    zip.FileName = archive;
    zip.OpenArchiveWithMode(kModeReadOnly);
    std::vector<std::string> names;
    for (const TDirItem& item : zip.Entries()) names.push_back(item.StoredName);
    zip.CloseArchive();
    return names;
}

void Extract(const std::string& archive, const std::string& base) {
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    // Lets a test extract twice into the same folder, replacing the files of the first time.
    zip.Options.OverwriteMode = omAlways;
    zip.FileMasks = {"*.*"};
    zip.OpenArchiveWithMode(kModeReadOnly);
    zip.ExtractFiles();
    zip.CloseArchive();
}

// A path from UTF-8 text: a narrow string would be read in the ANSI code page.
fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

TEST(WindowsArchive, NamesThatDifferOnlyInCaseAreOneItem) {
    // Stops the build where names are compared with case, since the test would make no sense
    // there.
    static_assert(!kCaseSensitiveNames);
    TempDir dir;
    WriteFile(dir / "first/Readme.TXT", "first");
    WriteFile(dir / "second/README.txt", "second");
    const std::string archive = dir / "a.zip";
    Add(archive, dir / "first", "*");
    Add(archive, dir / "second", "*");
    const std::vector<std::string> names = Names(archive);
    ASSERT_EQ(names.size(), 1u);
    // One item must remain, but which of the two spellings it keeps is left open.
    EXPECT_TRUE(names[0] == "Readme.TXT" || names[0] == "README.txt") << names[0];
}

TEST(WindowsArchive, WideNamesTravelBothWays) {
    TempDir dir;
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one.
    const std::string name = "Gr\xC3\xBC\xC3\x9F" "e/\xE2\x82\xAC uro.txt";
    WriteFile(Utf8Path(dir / ("in/" + name)), "money");
    const std::string archive = dir / "wide.zip";
    Add(archive, dir / "in", "*");
    ASSERT_EQ(Names(archive), std::vector<std::string>({"Gr\xC3\xBC\xC3\x9F" "e/",
                                                        name}));
    Extract(archive, dir / "out");
    EXPECT_EQ(ReadFile(Utf8Path(dir / ("out/" + name))), "money");
}

TEST(WindowsArchive, ARead_onlyMarkSurvivesTheRoundTripAndExtractionReplacesItAgain) {
    TempDir dir;
    WriteFile(dir / "in/locked.txt", "v1", 0444);
    const std::string archive = dir / "ro.zip";
    Add(archive, dir / "in", "*");
    Extract(archive, dir / "out");
    EXPECT_EQ(ReadFile(dir / "out/locked.txt"), "v1");
    // 0200 is the owner's write bit, so a file stored as 0444 must give 0 here.
    EXPECT_EQ(ModeOf(dir / "out/locked.txt") & 0200, 0u) << "the read-only mark is lost";
    // The target is now read-only itself, so this passes only if extraction can replace such a
    // file.
    Extract(archive, dir / "out");
    EXPECT_EQ(ReadFile(dir / "out/locked.txt"), "v1");
}

TEST(WindowsArchive, DrivePathsAreAbsoluteAndKeepTheirDrive) {
    EXPECT_TRUE(IsAbsolutePath("C:/Program Files/x"));
    EXPECT_TRUE(IsAbsolutePath("/x"));
    // Without a slash after the colon, the path is relative to the drive's current folder.
    EXPECT_FALSE(IsAbsolutePath("C:x"));
    EXPECT_EQ(ExpandPath("C:/a/b/../c/./d"), "C:/a/c/d");
    EXPECT_EQ(ExpandPath("C:/.."), "C:/");
}

TEST(WindowsArchive, NamesTheSystemWouldReadAsAnotherFileAreRefused) {
    // Windows drops trailing dots and spaces, reserves device names in any case and with any
    // extension, and reads a colon inside a name as a stream.
    for (const char* name : {"a.txt.", "a.txt ", "nul", "CON.txt", "com1", "ab:stream", "x/LPT9.log"})
        EXPECT_FALSE(FitsFileSystem(name)) << name;
    // These only resemble refused names: a drive's colon, masks, a parent step, and words that
    // merely begin like a device.
    for (const char* name : {"C:/a/b.txt", "*.", "a/*.txt", "..\\x", "console.txt", "com0"})
        EXPECT_TRUE(FitsFileSystem(name)) << name;
}
