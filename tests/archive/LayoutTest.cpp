// The component's surface and the archive records: defaults, error texts, byte-exact
// archives, and how the reader finds (or rebuilds) the directory.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "archive/ByteOrder.h"
#include "archive/ZipArchiver.h"

namespace rw::archive {
namespace {

using namespace test;

// Drops whatever is not a hex digit, so spaces may group the fields freely, then reads the digits
// in pairs: "50 4B" gives the bytes 0x50 and 0x4B. A single digit left at the end is ignored, and
// a "0x" prefix would slip in an extra 0.
Bytes Hex(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Returns the native code of the EZAException that the call raises, or -1 when it raises nothing,
// so a missing error cannot pass for a real code. The message is then left as it was; other
// exception types pass through.
int NativeErrorOf(const std::function<void()>& call, std::string* message = nullptr) {
    try {
        call();
    } catch (const EZAException& e) {
        if (message) *message = e.what();
        return e.NativeError;
    }
    return -1;
}

TEST(Component, DefaultsAndSetters) {
    TZipArchiver zip;
    EXPECT_EQ(zip.CompressionLevel(), clFastest);
    EXPECT_EQ(zip.CompressionMode(), 1);
    EXPECT_EQ(zip.MethodCode(), 8);
    EXPECT_EQ(zip.Zip64Mode(), zmDisabled);
    EXPECT_TRUE(zip.UnicodeFilenames());
    EXPECT_EQ(zip.Options.StorePath, spRelativePath);
    EXPECT_EQ(zip.Options.SearchAttr, 10431);
    EXPECT_EQ(zip.Options.OverwriteMode, omAlways);
    EXPECT_TRUE(zip.Options.OEMFileNames);

    zip.SetCompressionLevel(clMax);
    EXPECT_EQ(zip.CompressionMode(), 9);
    // Level and mode are two views of one setting: mode 5 reads back as clNormal, and mode 0 also
    // changes the method code from 8 (deflate) to 0 (stored).
    zip.SetCompressionMode(5);
    EXPECT_EQ(zip.CompressionLevel(), clNormal);
    zip.SetCompressionMode(0);
    EXPECT_EQ(zip.CompressionLevel(), clNone);
    EXPECT_EQ(zip.MethodCode(), 0);

    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { zip.SetCompressionMode(10); }, &message), 5);
    EXPECT_EQ(message,
              "Invalid compression mode. Mode must be in [0-9] range - Native error: 00005");
}

// A message is built from an optional component name, the text with its arguments filled in, and
// the native code padded to five digits. Without arguments the placeholders stay visible, as in
// the text for 34.
TEST(Component, ErrorMessages) {
    EXPECT_STREQ(EZAException(12, {"x.zip"}).what(),
                 "File \"x.zip\" not found - Native error: 00012");
    EXPECT_STREQ(EZAException(34).what(),
                 "Invalid compressed size, rfs.size = %d, count = %d - Native error: 00034");
    EXPECT_STREQ(EZAException(35, {}, "Zip1").what(),
                 "Zip1: Invalid archive file. - Native error: 00035");
    EXPECT_STREQ(EZAException(61, {"p"}).what(),
                 "File name is too long: \r\n\"p\" - Native error: 00061");
    const EZAException e(43);
    // ErrorCode is a second, separate number: native code 43 maps to 23.
    EXPECT_EQ(e.ErrorCode, 23);
    EXPECT_STREQ(e.what(),
                 "Cannot compress file '%s'. Zip64 mode is not enabled - Native error: 00043");
}

TEST(Component, OpenRules) {
    ScratchFolder dir;
    TZipArchiver zip;
    EXPECT_EQ(NativeErrorOf([&] { zip.OpenArchive(); }), 9);
    zip.FileName = dir / "absent.zip";
    std::string message;
    // The mode matters here. OpenArchive without one creates an absent file, as the test of the
    // 22-byte archive shows, while kModeReadWrite insists that it exists.
    EXPECT_EQ(NativeErrorOf([&] { zip.OpenArchiveWithMode(kModeReadWrite); }, &message), 12);
    EXPECT_EQ(message, "File \"" + zip.FileName + "\" not found - Native error: 00012");
    // The failed open leaves the archiver closed, so work on items is refused with 13.
    EXPECT_EQ(NativeErrorOf([&] { zip.ExtractFiles(); }), 13);
    EXPECT_EQ(NativeErrorOf([&] { zip.AddFiles("*.*"); }), 13);

    WriteText(dir / "empty.zip", "");
    zip.FileName = dir / "empty.zip";
    EXPECT_EQ(NativeErrorOf([&] { zip.OpenArchive(); }, &message), 35);
    EXPECT_EQ(message, "Invalid archive file. - Native error: 00035");
    WriteText(dir / "text.zip", "no archive here, just words");
    zip.FileName = dir / "text.zip";
    EXPECT_EQ(NativeErrorOf([&] { zip.OpenArchive(); }), 35);
}

TEST(Layout, EmptyArchiveIs22Bytes) {
    ScratchFolder dir;
    {
        // The inner block ends the archiver's life before the file is read. No CloseArchive is
        // called, so the destructor has to finish the archive.
        TZipArchiver zip;
        zip.FileName = dir / "new.zip";
        zip.OpenArchive();
        EXPECT_EQ(zip.OpenMode(), kModeCreate);
    }
    EXPECT_EQ(ReadBytes(dir / "new.zip"),
              Hex("504B0506 0000 0000 0000 0000 00000000 00000000 0000"));
}

TEST(Layout, CreateModeTruncatesAnExistingFile) {
    ScratchFolder dir;
    // Far longer than the 22 bytes written later, so any old content left behind would show in the
    // size.
    WriteText(dir / "old.zip", std::string(5000, 'x'));
    {
        TZipArchiver zip;
        zip.FileName = dir / "old.zip";
        zip.OpenArchiveWithMode(kModeCreate);
    }
    EXPECT_EQ(ReadBytes(dir / "old.zip").size(), 22u);
}

TEST(Layout, OneFileArchiveByteForByte) {
    ScratchFolder dir;
    WriteText(dir / "src/a.txt", "abc");
    RunCommand("chmod 644 " + Quote(dir / "src/a.txt"));
    // The headers store this time, so it is fixed. 03:04:06 packs as 3 * 2048 + 4 * 32 + 6 / 2 =
    // 6275 = 0x1883, and the date as 44 * 512 + 1 * 32 + 2 = 0x5822, with years counted from 1980.
    // DOS time has steps of two seconds, hence the even second.
    SetLocalTime(dir / "src/a.txt", 2024, 1, 2, 3, 4, 6);  // DOS time 0x1883, date 0x5822
    {
        TZipArchiver zip;
        zip.FileName = dir / "one.zip";
        zip.BaseDir = dir / "src";
        zip.OpenArchive();
        zip.AddFiles("a.txt");
        zip.CloseArchive();
    }
    // An extra field that holds the name in UTF-16: id, data size 0x12 = 18, a four-byte tag, the
    // length 5, then "a.txt" in two bytes a letter. 4 + 4 + 10 makes the 18, and the four bytes of
    // id and size bring it to the 22 given in the headers.
    const std::string nameField = "4E55 1200 4E554358 05000000 6100 2E00 7400 7800 7400";
    // Numbers are little-endian. The local part takes 30 + 5 + 22 + 5 = 62 bytes, which is the
    // directory offset 0x3E, and the central entry 46 + 5 + 22 = 73, the directory size 0x49. A
    // change in the length of a field moves these too.
    const Bytes expected = Hex(
        // local header: version 20, flags 0, deflate, time, date, CRC, sizes 5/3, name 5, extra 22
        "504B0304 1400 0000 0800 8318 2258 C2412435 05000000 03000000 0500 1600"
        "612E747874" +
        nameField +
        "4B4C4A0600"  // raw deflate of "abc" at level 1
        // central entry: made by Unix 2.0, attributes 0x20 with mode 0100644 above them
        "504B0102 1403 1400 0000 0800 8318 2258 C2412435 05000000 03000000 0500 1600 0000"
        "0000 0000 2000A481 00000000 612E747874" +
        nameField +
        // end record: one entry, directory of 73 bytes at offset 62
        "504B0506 0000 0000 0100 0100 49000000 3E000000 0000");
    EXPECT_EQ(ReadBytes(dir / "one.zip"), expected);
}

TEST(Layout, NameOutsideTheCodePagesComesBackExactly) {
    ScratchFolder dir;
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC-caf\xC3\xA9.txt";  // Japanese, then e-acute
    WriteText(dir / ("src/" + name), "x");
    PackFolder(dir / "names.zip", dir / "src");
    const std::string raw = ReadText(dir / "names.zip");
    EXPECT_NE(raw.find("?"
                       "?-caf\x82.txt"),
              std::string::npos);  // CP437 e-acute is 0x82
    TZipArchiver zip;
    zip.FileName = dir / "names.zip";
    zip.OpenArchive();
    ASSERT_EQ(zip.Entries().size(), 1u);
    // The header name has lost the Japanese letters, so the exact name can only come back from
    // elsewhere in the records, such as the name field spelled out in the previous test.
    EXPECT_EQ(zip.Entries()[0].StoredName, name);
}

// Gives each test its own small archive of two files, which the test then damages or shifts before
// reading it again.
class LayoutRead : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteText(dir / "src/one.txt", std::string(5000, '1'));
        WriteText(dir / "src/two.txt", "two");
        PackFolder(archive, dir / "src");
    }
    std::vector<std::string> NamesOf(const std::string& path) {
        TZipArchiver zip;
        zip.FileName = path;
        zip.OpenArchiveWithMode(kModeReadOnly);
        std::vector<std::string> names;
        for (const TDirItem& item : zip.Entries()) names.push_back(item.StoredName);
        return names;
    }
    // Must stay in front of archive, whose initializer uses it; members are initialized in the
    // order of declaration.
    ScratchFolder dir;
    std::string archive = dir / "a.zip";
};

TEST_F(LayoutRead, BytesAfterTheEndRecordMeanARebuild) {
    Bytes bytes = ReadBytes(archive);
    // Four more bytes mean that the end record no longer finishes at the end of the file. Both
    // names must still be found.
    bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});
    WriteBytes(archive, bytes);
    EXPECT_EQ(NamesOf(archive), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST_F(LayoutRead, CountLargerThanTheDirectoryMeansARebuild) {
    Bytes bytes = ReadBytes(archive);
    // The end record has 22 bytes and no comment follows it, so it starts here. Bytes 8 and 10 are
    // the low halves of its two entry counts.
    const std::size_t end = bytes.size() - 22;
    bytes[end + 8] = bytes[end + 10] = 200;  // 200 entries claimed, 2 present
    WriteBytes(archive, bytes);
    EXPECT_EQ(NamesOf(archive), (std::vector<std::string>{"one.txt", "two.txt"}));
}

// The searches read the file in windows (10000 bytes for the first header, 65535 for the
// rebuild); a signature that straddles two windows must still be found.
TEST_F(LayoutRead, SignaturesAcrossSearchWindowsAreFound) {
    const Bytes original = ReadBytes(archive);
    // The signature has four bytes. With windows laid end to end, 9996 just fits into the first
    // 10000 bytes, 9997 to 9999 are cut, and 10000 starts the next window. For 65535 the cut cases
    // are 65532 to 65534.
    for (const std::size_t stub :
         {9996u, 9997u, 9998u, 9999u, 10000u, 65532u, 65533u, 65534u, 65535u}) {
        Bytes bytes = original;
        bytes.insert(bytes.begin(), stub, 0xEE);
        WriteBytes(archive, bytes);
        TZipArchiver zip;
        zip.FileName = archive;
        zip.OpenArchiveWithMode(kModeReadOnly);
        EXPECT_EQ(zip.LeadingBytes(), stub);
        // Closed before the same file is rewritten below.
        zip.CloseArchive();

        bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});  // no end record: rebuilt from the headers
        WriteBytes(archive, bytes);
        EXPECT_EQ(NamesOf(archive), (std::vector<std::string>{"one.txt", "two.txt"})) << stub;
    }
}

TEST_F(LayoutRead, LeadingBytesAreFoundAndSkipped) {
    Bytes bytes = ReadBytes(archive);
    bytes.insert(bytes.begin(), 100, 0xEE);  // a stub in front; offsets still count from the zip
    WriteBytes(archive, bytes);
    TZipArchiver zip;
    zip.FileName = archive;
    zip.OpenArchive();
    EXPECT_EQ(zip.LeadingBytes(), 100u);
    zip.BaseDir = dir / "out";
    zip.FileMasks = {"*.*"};
    // The offsets in the directory are now 100 too small for this file, so the content only comes
    // out right if the leading bytes are added when each item is read.
    zip.ExtractFiles();
    EXPECT_EQ(ReadText(dir / "out/one.txt"), std::string(5000, '1'));
    EXPECT_EQ(ReadText(dir / "out/two.txt"), "two");
}

TEST_F(LayoutRead, Zip64LocatorWithoutRecordIsNativeError40) {
    Bytes bytes = ReadBytes(archive);
    // A locator in front of the end record that points at bytes without the record's signature.
    Bytes locator = Hex("504B0607 00000000 0000000000000000 01000000");
    // Puts the 20 bytes directly before the end record, the place where a Zip64 locator belongs.
    // Its offset is 0, where the first local header stands instead of a Zip64 end record.
    bytes.insert(bytes.end() - 22, locator.begin(), locator.end());
    WriteBytes(archive, bytes);
    TZipArchiver zip;
    zip.FileName = archive;
    EXPECT_EQ(NativeErrorOf([&] { zip.OpenArchive(); }), 40);
}

}  // namespace
}  // namespace rw::archive

namespace rw::archive {
namespace {

using namespace test;

// Tests the record builder alone, without writing an archive: 70000 entries do not fit the 16-bit
// count of the plain end record.
TEST(Layout, Zip64EndRecordsWhenTheCountNeedsThem) {
    EndRecordValues values;
    values.entries = 70000;
    values.directorySize = 100;
    values.directoryOffset = 5000;
    const Bytes bytes = DirectoryEndBytes(values, "");
    // The Zip64 end record, its locator and the plain end record, in that order.
    ASSERT_EQ(bytes.size(), 56u + 20u + 22u);
    EXPECT_EQ(GetU32(&bytes[0]), 0x06064B50u);
    EXPECT_EQ(GetU64(&bytes[24]), 70000u);
    EXPECT_EQ(GetU32(&bytes[56]), 0x07064B50u);
    // The directory starts at 5000 and takes 100 bytes, so the record that follows it starts at
    // 5100.
    EXPECT_EQ(GetU64(&bytes[64]), 5100u);  // where the Zip64 end record starts
    // The plain end record starts at 56 + 20 = 76. Its total count, ten bytes in, holds 0xFFFF to
    // send readers to the Zip64 record.
    EXPECT_EQ(GetU16(&bytes[76 + 10]), 0xFFFF);
}

TEST(Layout, ReadsZip64EndRecordsOfAnotherTool) {
    ScratchFolder dir;
    const std::string archive = dir / "many.zip";
    std::string output;
    // 66000 items are more than a 16-bit count can hold, so python3 has to write Zip64 end
    // records.
    ASSERT_EQ(RunCommand("python3 -c \"import zipfile\n"
                         "with zipfile.ZipFile('" +
                             archive +
                             "','w') as z:\n"
                             "  for i in range(66000): z.writestr('f%05d.txt' % i, str(i))\"",
                         &output),
              0)
        << output;
    TZipArchiver zip;
    zip.FileName = archive;
    zip.OpenArchiveWithMode(kModeReadOnly);
    ASSERT_EQ(zip.Entries().size(), 66000u);
    zip.BaseDir = dir / "out";
    // Picks the last item, which lies beyond the first 65535, so a count cut to 16 bits could not
    // reach it.
    zip.FileMasks = {"f65999.txt"};
    zip.ExtractFiles();
    EXPECT_EQ(ReadText(dir / "out/f65999.txt"), "65999");
}

}  // namespace
}  // namespace rw::archive
