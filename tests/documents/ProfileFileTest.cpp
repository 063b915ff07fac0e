/*
 * Checks how TProfileFile reads INI text and how WriteProfileString changes a single entry on
 * disk. The reading tests mostly parse text in memory through FromText and compare values,
 * integers, flags and key lists with tables of cases. The file tests go through Load or the
 * constructor, which differ in that Load reports why a file was refused while the constructor acts
 * as if it were empty. The writing tests compare the whole file byte for byte, then cover refused
 * writes and the link, mode and owner that a successful write must preserve.
 */
#include "documents/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "TestFiles.h"

namespace {

// The section and key are the names asked for, which may differ from the text in case and in
// surrounding blanks.
struct ReadCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // ReadString with fallback "<default>"
};

// Blanks are trimmed before one matching pair of quotes is removed, so quotes protect inner
// blanks: " Demo " keeps its spaces. Only the first section of a name is searched; a key found
// only in a second [app] gives the fallback. A key that is present but empty gives an empty
// string, not the fallback.
const ReadCase ReadCases[] = {
    {"plain", "[app]\nname=Demo\n", "app", "name", "Demo"},
    {"section case", "[APP]\nname=Demo\n", "app", "name", "Demo"},
    {"key case", "[app]\nNaMe=Demo\n", "app", "NAME", "Demo"},
    {"blanks around names", "  [ app ]  \n  name  =Demo\n", "app", "name", "Demo"},
    {"blanks in the asked name", "[app]\nprocess_priority=3\n", " app", "process_priority ", "3"},
    {"blanks around value", "[app]\nname=   Demo  \t\n", "app", "name", "Demo"},
    {"double quotes", "[app]\nname=\" Demo \"\n", "app", "name", " Demo "},
    {"single quotes", "[app]\nname='Demo'\n", "app", "name", "Demo"},
    {"only one pair of quotes", "[app]\nname=\"\"Demo\"\"\n", "app", "name", "\"Demo\""},
    {"unmatched quote stays", "[app]\nname=\"Demo\n", "app", "name", "\"Demo"},
    {"first key wins", "[app]\nname=One\nname=Two\n", "app", "name", "One"},
    {"first section wins", "[app]\nx=1\n[app]\nname=Two\n", "app", "name", "<default>"},
    {"missing key", "[app]\nother=1\n", "app", "name", "<default>"},
    {"missing section", "[other]\nname=1\n", "app", "name", "<default>"},
    {"empty value is empty", "[app]\nname=\n", "app", "name", ""},
    {"keys before any section", "name=Top\n[app]\n", "app", "name", "<default>"},
    {"CRLF lines", "[app]\r\nname=Demo\r\n", "app", "name", "Demo"},
    {"equals in value", "[app]\nname=a=b\n", "app", "name", "a=b"},
    {"no trailing newline", "[app]\nname=Demo", "app", "name", "Demo"},
    {"ampersand and hash kept", "[app]\nname=A&B #1\n", "app", "name", "A&B #1"},
    // A comment line is no entry, even with an "=" in it; a ";" after a value is part of it,
    // so a path that holds one stays whole.
    {"comment line with equals", "[app]\n ; name=Commented\nname=Demo\n", "app", "name", "Demo"},
    {"semicolon in a value kept", "[app]\nmain_program=bin/a;b ; c\n", "app", "main_program",
     "bin/a;b ; c"},
};

TEST(ProfileFile, ReadStringRules) {
    for (const ReadCase& c : ReadCases) {
        SCOPED_TRACE(c.name);
        const auto file = TProfileFile::FromText(c.text);
        EXPECT_EQ(file.ReadString(c.section, c.key, "<default>"), c.expected);
    }
}

// An overlong value is shortened, not refused: 3000 characters in, the first 2047 out.
TEST(ProfileFile, ValuesAreCutAt2047Characters) {
    const std::string longValue(3000, 'v');
    const auto file = TProfileFile::FromText("[s]\nk=" + longValue + "\n");
    EXPECT_EQ(file.ReadString("s", "k", ""), std::string(2047, 'v'));
}

// The whole value must be a number, so 12abc gives the fallback and not 12. Hexadecimal, written
// with $ or 0x, is taken as a 32-bit pattern: $FFFFFFFF is -1, while $100000000 needs 33 bits and
// falls back. Decimal must fit the signed range, so 2147483648 falls back too. The fallback 77
// matches none of the numbers in the table, which keeps the two outcomes apart.
TEST(ProfileFile, IntegerRules) {
    const struct {
        const char* value;
        int32_t expected;  // fallback 77
    } cases[] = {
        {"12", 12},         {"-12", -12},
        {"+7", 7},          {"0x0A", 10},
        {"0X0a", 10},       {"$1F", 31},
        {"$FFFFFFFF", -1},  {"", 77},
        {"false", 77},      {"no", 77},
        {"12abc", 77},      {"0x", 77},
        {"1.5", 77},        {"2147483647", 2147483647},
        {"2147483648", 77}, {"-2147483648", INT32_MIN},
        {"$100000000", 77}, {" 5 ", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto file = TProfileFile::FromText(std::string("[s]\nk=") + c.value + "\n");
        EXPECT_EQ(file.ReadInteger("s", "k", 77), c.expected);
    }
    EXPECT_EQ(TProfileFile::FromText("[s]\n").ReadInteger("s", "k", 77), 77);
}

// A flag is false only when its value parses as zero. Words are not understood: "false" and "no"
// are not integers, so they give the fallback, which is true here.
TEST(ProfileFile, FlagsAreIntegers) {
    const struct {
        const char* value;
        bool expected;  // fallback true
    } cases[] = {{"0", false}, {"1", true}, {"-3", true},  {"false", true},
                 {"no", true}, {"", true},  {"0x0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto file = TProfileFile::FromText(std::string("[s]\nflag=") + c.value + "\n");
        EXPECT_EQ(file.ReadBool("s", "flag", true), c.expected);
    }
}

TEST(ProfileFile, SectionKeysAndEmptySections) {
    const auto file = TProfileFile::FromText(
        "[files]\nfilename1=a.zip\nFileName2=b.zip\nfilename1=again\n[empty]\n\n[next]\nx=1\n");
    // The repeated filename1 is dropped, and each key keeps the spelling of its first occurrence.
    EXPECT_EQ(file.SectionKeys("FILES"), (std::vector<std::string>{"filename1", "FileName2"}));
    EXPECT_TRUE(file.SectionHasKeys("files"));
    // A header without entries makes a section that exists but has no keys, so SectionHasKeys and
    // HasSection disagree about it.
    EXPECT_FALSE(file.SectionHasKeys("empty"));
    EXPECT_FALSE(file.SectionHasKeys("missing"));
    EXPECT_TRUE(file.HasSection(" EMPTY "));
    EXPECT_FALSE(file.HasSection("missing"));
    // Entries above the first header belong to no section; they do not form one with an empty
    // name.
    EXPECT_FALSE(TProfileFile::FromText("k=v\n").HasSection(""));
    EXPECT_TRUE(file.SectionKeys("missing").empty());
}

TEST(ProfileFile, ManyKeysAreListedAndFoundOnce) {
    // Tens of thousands of keys, each written twice in different case: first occurrences
    // count, in file order.
    constexpr int kKeys = 30000;
    std::string text = "[s]\n";
    for (int i = 0; i < kKeys; ++i)
        text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    for (int i = 0; i < kKeys; ++i) text += "KEY" + std::to_string(i) + "=again\n";
    const auto file = TProfileFile::FromText(text);
    const auto keys = file.SectionKeys("S");
    ASSERT_EQ(keys.size(), static_cast<size_t>(kKeys));
    EXPECT_EQ(keys.front(), "key0");
    EXPECT_EQ(keys.back(), "key" + std::to_string(kKeys - 1));
    // The later KEY12345 holds "again", which is no integer, so picking the wrong occurrence would
    // return the fallback -1.
    EXPECT_EQ(file.ReadInteger("s", " Key12345 ", -1), 12345);
}

TEST(ProfileFile, MissingFileReadsEmpty) {
    const TProfileFile file("/nonexistent/folder/settings.ini");
    EXPECT_EQ(file.ReadString("s", "k", "d"), "d");
}

// What anyone may put where a profile file is expected: nothing of it blocks the reader or
// is taken beyond the limit, and none of it is written over.
TEST(ProfileFile, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    const std::string fifo = dir.Path() + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.Path() + "/huge.ini";
    WriteFile(huge, "[s]\nk=v\n");
    // One byte over the limit is enough for a refusal. The valid entry at the start would show up
    // if the reader took the first part of the file anyway.
    std::filesystem::resize_file(huge, TProfileFile::MaxFileBytes + 1);
    const std::string newlines = dir.Path() + "/newlines.ini";
    // The entry text is 8 bytes long, so this file has exactly the permitted size. With the entry
    // at the very end, it is found only if everything before it is read.
    WriteFile(newlines, std::string(TProfileFile::MaxFileBytes - 8, '\n') + "[s]\nk=v\n");
    std::filesystem::create_directory(dir.Path() + "/folder.ini");
    const struct {
        std::string path;
        const char* why;  // empty: read
    } cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir.Path() + "/folder.ini", "is not a regular file"},
        {huge, "is larger than 4096 KiB"},
        {dir.Path() + "/missing.ini", "does not exist"},
        {newlines, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Declared inside the loop so that it starts empty for each case; a successful Load must
        // leave it empty.
        std::string why;
        const std::optional<TProfileFile> file = TProfileFile::Load(c.path, &why);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(file.has_value(), std::string(c.why).empty());
        if (file) {
            EXPECT_EQ(file->ReadString("s", "k", ""), "v");
        }
        // The constructor has no way to report a refusal, so a refused file looks like one without
        // entries and gives the fallback.
        EXPECT_EQ(TProfileFile(c.path).ReadString("s", "k", "none"), file ? "v" : "none");
    }
    // Writing applies the same limits as reading. The checks below make sure that a refused target
    // was not replaced by a regular file or cut to a smaller size.
    EXPECT_FALSE(WriteProfileString(fifo, "s", "k", "v"));
    EXPECT_FALSE(WriteProfileString(huge, "s", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(std::filesystem::file_size(huge), TProfileFile::MaxFileBytes + 1);
}

// Folds names more loosely than trimming would, since it drops inner spaces as well. That is
// enough for the names in WriteCases, which have spaces only at their ends.
bool SameKey(std::string_view section, std::string_view key, std::string_view otherSection,
             std::string_view otherKey) {
    const auto folded = [](std::string_view text) {
        std::string out;
        for (char c : text)
            if (c != ' ')
                out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return out;
    };
    return folded(section) == folded(otherSection) && folded(key) == folded(otherKey);
}

// An empty before means that the file does not exist yet; after is the complete expected content.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

const WriteCase WriteCases[] = {
    {"replace in place", "; top\r\n[RenewWarden]\r\nversion=1.0 \r\nother=x\r\n", "RenewWarden",
     "VERSION", "1.1", "; top\r\n[RenewWarden]\r\nversion=1.1\r\nother=x\r\n"},
    {"add at end of section", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "A", "z", "3",
     "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
    {"add to last section without newline", "[a]\nx=1", "a", "z", "3", "[a]\nx=1\nz=3\n"},
    {"append missing section", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n[b]\nk=v\n"},
    {"append after unterminated line", "[a]\r\nx=1", "b", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
    {"create file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
    {"only first section written", "[s]\nk=1\n[s]\nk=2\n", "s", "k", "9", "[s]\nk=9\n[s]\nk=2\n"},
    {"header alone", "[s]\n", "s", "k", "v", "[s]\nk=v\n"},
    {"new names without blanks", "[a]\n", " b ", "process_priority ", "3",
     "[a]\n[b]\nprocess_priority=3\n"},
    // A bare CR at the end is completed to CR LF, so no reader glues the new line to it.
    {"add after a bare CR", "[s]\nk=v\r", "s", "new", "x", "[s]\nk=v\r\nnew=x\n"},
    {"add after a bare CR in a CR LF file", "[s]\r\nk=v\r", "s", "new", "x",
     "[s]\r\nk=v\r\nnew=x\r\n"},
    {"append section after a bare CR", "[a]\r\nx=1\r", "b", "k", "v",
     "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
    {"replace before a bare CR", "[s]\nk=v\r", "s", "k", "w", "[s]\nk=w\r"},
};

TEST(ProfileFile, WriteChangesOnlyTheEntry) {
    TempDir dir;
    for (const WriteCase& c : WriteCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/" + c.name + ".ini";
        if (*c.before != '\0') WriteFile(path, c.before);
        // Read before the write, so that it can serve as the reference for the comparison below.
        const TProfileFile old(path);
        ASSERT_TRUE(WriteProfileString(path, c.section, c.key, c.value));
        EXPECT_EQ(ReadFile(path), c.after);

        // The entry reads back, and every other entry keeps its value.
        const TProfileFile now(path);
        EXPECT_EQ(now.ReadString(c.section, c.key, "<missing>"), c.value);
        for (const char* section : {"s", "a", "b"}) {
            // A section that the file lacks gives an empty key list, so the fixed list of names
            // suits all cases.
            for (const std::string& key : old.SectionKeys(section)) {
                // The entry just written is meant to differ from its old value.
                if (SameKey(section, key, c.section, c.key)) continue;
                EXPECT_EQ(now.ReadString(section, key, "<missing>"),
                          old.ReadString(section, key, "<missing>"))
                    << section << "/" << key;
            }
        }
    }
}

TEST(ProfileFile, WriteRefusesLineBreaksAndUnwritableFiles) {
    TempDir dir;
    const std::string path = dir.Path() + "/config.ini";
    WriteFile(path, "[s]\nk=1\n");
    // Written as it stands, this value would end its line and add a section and a key of its own.
    EXPECT_FALSE(WriteProfileString(path, "s", "k", "2\r\n[other]\r\nevil=1"));
    EXPECT_FALSE(WriteProfileString(path, "s", "k\n", "2"));
    EXPECT_EQ(ReadFile(path), "[s]\nk=1\n");
    // Missing parent folders are not created, and a folder cannot be the target.
    EXPECT_FALSE(WriteProfileString(dir.Path() + "/missing/folder/config.ini", "s", "k", "v"));
    EXPECT_FALSE(WriteProfileString(dir.Path(), "s", "k", "v"));
}

// Root can open a file for writing even when its mode has no write bit. Under root this test
// therefore passes only if the writer looks at the mode itself instead of relying on a failed
// open.
TEST(ProfileFile, WriteRefusesReadOnlyFilesEvenForRoot) {
    TempDir dir;
    const std::string path = dir.Path() + "/config.ini";
    WriteFile(path, "[s]\nk=1\n");
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_FALSE(WriteProfileString(path, "s", "k", "2"));
    EXPECT_EQ(ReadFile(path), "[s]\nk=1\n");
}

TEST(ProfileFile, WriteKeepsLinkModeAndOwner) {
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string real = dir.Path() + "/real/config.ini";
    fs::create_directories(dir.Path() + "/real");
    WriteFile(real, "[s]\nk=1\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Giving a file to another owner generally takes root, so the ownership checks run only then.
    // The two ids differ, which would reveal a swapped user and group.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 4242, 4343), 0);
    }
    const std::string link = dir.Path() + "/config.ini";
    // The target is relative to the folder of the link, not to the working directory, so a writer
    // that resolves the link itself has to join the two.
    fs::create_symlink("real/config.ini", link);

    ASSERT_TRUE(WriteProfileString(link, "s", "k", "2"));
    // A writer that renamed a new file over the given path would replace the link and leave the
    // real file with its old content.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[s]\nk=2\n");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mask removes the file type bits and keeps the permission bits; 0640 is the mode set
    // above.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 4242u);
        EXPECT_EQ(info.st_gid, 4343u);
    }
    // The default-constructed iterator marks the end, so the distance is the number of entries,
    // and config.ini must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() + "/real"), {}), 1)
        << "no temporary file left behind";
}

}  // namespace
