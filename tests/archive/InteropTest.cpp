// Round trips against other tools: archives made by zip, 7z, bsdtar and python3's zipfile
// extract here byte for byte; archives made by rwzip pass their tests and extract there.

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace rw::archive {
namespace {

using namespace test;

// This program is the only way these tests reach the engine, so they cover its command line and
// exit codes along with the archive format.
const std::string kRwzip = RWZIP_PATH;

// A tree with nested and empty folders, an executable, a UTF-8 name and a file that spans
// several compression blocks.
void MakeTree(const std::string& root, bool asciiNamesOnly) {
    WriteText(root + "/top.txt", "top level\n");
    WriteText(root + "/dir/nested/deeper/h.txt", "hello");
    WriteText(root + "/dir/empty.txt", "");
    RunCommand("mkdir -p " + Quote(root + "/emptydir"));
    // Random bytes hardly compress while the number list below compresses well, so one tree
    // exercises both kinds of data.
    RunCommand("head -c 3500000 /dev/urandom > " + Quote(root + "/dir/random.bin"));
    RunCommand("seq 1 300000 > " + Quote(root + "/dir/numbers.txt"));
    WriteText(root + "/run.sh", "#!/bin/sh\necho hi\n");
    RunCommand("chmod 755 " + Quote(root + "/run.sh"));
    // The RwzipArchive tests leave this file out, so their comparison does not depend on how each
    // foreign tool reads a non-ASCII name.
    if (!asciiNamesOnly) WriteText(root + "/dir/\xC3\xBCn\xC3\xAF-\xE6\x97\xA5.txt", "unicode");
}

// The listing catches missing and extra entries, and diff compares the content. Neither looks at
// file modes, so callers check run.sh separately with ModeOf.
void ExpectSameTree(const std::string& expected, const std::string& actual) {
    EXPECT_EQ(ListTree(actual), ListTree(expected));
    std::string output;
    EXPECT_EQ(RunCommand("diff -r " + Quote(expected) + " " + Quote(actual), &output), 0) << output;
}

// One foreign tool and the shell text that makes it pack the current folder. The name also becomes
// the test's suffix, so it must keep to letters, digits and underscores.
struct Maker {
    const char* name;
    const char* command;  // run inside the source folder; $OUT is the archive
};

class ForeignArchive : public ::testing::TestWithParam<Maker> {};

TEST_P(ForeignArchive, ExtractsByteForByte) {
    ScratchFolder dir;
    MakeTree(dir / "src", false);
    const std::string archive = dir / "foreign.zip";
    std::string output;
    // OUT is exported because the python script reads it from its environment; for the other
    // commands a plain shell variable would do, since the shell expands "$OUT" itself.
    ASSERT_EQ(RunCommand("cd " + Quote(dir / "src") + " && OUT=" + Quote(archive) +
                             " && export OUT && " + GetParam().command,
                         &output),
              0)
        << output;
    ASSERT_EQ(
        RunCommand(kRwzip + " extract " + Quote(archive) + " -C " + Quote(dir / "out"), &output), 0)
        << output;
    ExpectSameTree(dir / "src", dir / "out");
    // Looks at the owner's execute bit alone, so the other permission bits may differ. The
    // RwzipArchive test is stricter and asks for exactly 0755.
    EXPECT_EQ(ModeOf(dir / "out/run.sh") & 0100, 0100u);
}

// The script travels inside a double-quoted shell argument, so it must contain no double quote,
// dollar sign or backtick of its own. It mixes forms in one archive: random.bin is stored, the
// other files are deflated, and the .txt files get Zip64 size fields although they are small.
// Folders are written as items, which keeps the empty one.
const char* const kPythonZip =
    "python3 -c \"import os,sys,zipfile\n"
    "z=zipfile.ZipFile(os.environ['OUT'],'w',zipfile.ZIP_DEFLATED)\n"
    "for r,ds,fs in os.walk('.'):\n"
    "  for d in ds: z.write(os.path.join(r,d))\n"
    "  for f in fs:\n"
    "    p=os.path.join(r,f)\n"
    "    i=zipfile.ZipInfo.from_file(p)\n"
    "    i.compress_type=zipfile.ZIP_STORED if f.endswith('.bin') else zipfile.ZIP_DEFLATED\n"
    "    with open(p,'rb') as s, z.open(i,'w',force_zip64=f.endswith('.txt')) as w: "
    "w.write(s.read())\n"
    "z.close()\"";

// The -qr0 variant makes zip store without compressing, so the same tree is read back with and
// without inflating.
INSTANTIATE_TEST_SUITE_P(Tools, ForeignArchive,
                         ::testing::Values(Maker{"zip", "zip -qr \"$OUT\" ."},
                                           Maker{"zip_stored", "zip -qr0 \"$OUT\" ."},
                                           Maker{"sevenzip",
                                                 "7z a -tzip -bd \"$OUT\" . >/dev/null"},
                                           Maker{"bsdtar", "bsdtar --format zip -cf \"$OUT\" ."},
                                           Maker{"python_zip64_and_stored", kPythonZip}),
                         [](const auto& info) { return std::string(info.param.name); });

// Data descriptors: zip writes them for input it reads from a pipe.
TEST(ForeignStreamed, DataDescriptorsFromAPipe) {
    ScratchFolder dir;
    RunCommand("head -c 2000000 /dev/urandom > " + Quote(dir / "payload"));
    std::string output;
    ASSERT_EQ(
        RunCommand("cd " + Quote(dir.path()) + " && cat payload | zip -q streamed.zip -", &output),
        0)
        << output;
    ASSERT_EQ(
        RunCommand(kRwzip + " extract " + Quote(dir / "streamed.zip") + " -C " + Quote(dir / "out"),
                   &output),
        0)
        << output;
    // zip gives an item read from standard input the name "-", so that is the file to expect after
    // extraction.
    EXPECT_EQ(ReadBytes(dir / "out/-"), ReadBytes(dir / "payload"));
}

// The two commands for one foreign reader: the first only verifies the archive, the second unpacks
// it into the current folder.
struct Checker {
    const char* name;
    const char* test;     // $A is the archive
    const char* extract;  // $A is the archive, run inside the target folder
};

class RwzipArchive : public ::testing::TestWithParam<Checker> {};

TEST_P(RwzipArchive, PassesTheToolsTestsAndExtractsThere) {
    ScratchFolder dir;
    MakeTree(dir / "src", true);
    const std::string archive = dir / "ours.zip";
    std::string output;
    ASSERT_EQ(
        RunCommand(kRwzip + " add " + Quote(archive) + " -C " + Quote(dir / "src") + " -9 '*.*'",
                   &output),
        0)
        << output;
    // A is not exported. The shell expands "$A" before the tool starts, so a plain variable is
    // enough here.
    const std::string env = "A=" + Quote(archive) + " && ";
    ASSERT_EQ(RunCommand(env + GetParam().test, &output), 0) << output;
    RunCommand("mkdir -p " + Quote(dir / "out"));
    // The cd comes after A is set, so the archive path must still be valid from the target folder.
    ASSERT_EQ(RunCommand(env + "cd " + Quote(dir / "out") + " && " + GetParam().extract, &output),
              0)
        << output;
    ExpectSameTree(dir / "src", dir / "out");
    EXPECT_EQ(ModeOf(dir / "out/run.sh"), 0755u);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RwzipArchive,
    ::testing::Values(Checker{"unzip", "unzip -tq \"$A\"", "unzip -q \"$A\""},
                      Checker{"sevenzip", "7z t \"$A\" >/dev/null", "7z x -bd \"$A\" >/dev/null"},
                      Checker{"bsdtar", "bsdtar -tf \"$A\" >/dev/null", "bsdtar -xpf \"$A\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of many compression blocks, compressed in parallel, each block on its own: the item
// is still one deflate stream that every reader takes, about as small as one continuous
// stream, and the map of its blocks in the directory leaves every reader's test unmoved.
TEST(Rwzip, AFileOfManyBlocksIsOneStreamForEveryReader) {
    // The file runs from numbers through 3000000 random bytes to numbers again, so
    // well-compressing and incompressible stretches meet within one deflate stream.
    ScratchFolder dir;
    RunCommand("mkdir -p " + Quote(dir / "src") + " && seq 1 1500000 > " +
               Quote(dir / "src/numbers.txt") + " && head -c 3000000 /dev/urandom >> " +
               Quote(dir / "src/numbers.txt") + " && seq 7 900000 >> " +
               Quote(dir / "src/numbers.txt"));
    const std::string archive = dir / "ours.zip";
    std::string output;
    ASSERT_EQ(RunCommand(kRwzip + " add " + Quote(archive) + " -C " + Quote(dir / "src") +
                             " -9 numbers.txt",
                         &output),
              0)
        << output;
    EXPECT_EQ(RunCommand("zipinfo -v " + Quote(archive), &output), 0) << output;
    EXPECT_NE(output.find("ID 0x5752"), std::string::npos) << output;  // the block map
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive), &output), 0) << output;
    EXPECT_EQ(RunCommand("7z t " + Quote(archive), &output), 0) << output;
    // The status of a pipeline is that of its last command, here cmp. A failure in bsdtar
    // therefore shows up as short or differing data.
    EXPECT_EQ(RunCommand("bsdtar -xOf " + Quote(archive) + " | cmp - " +
                             Quote(dir / "src/numbers.txt"),
                         &output),
              0)
        << output;
    // testzip returns None when no item is damaged; a failed assert makes python3 exit with a
    // nonzero status.
    EXPECT_EQ(RunCommand("python3 -c \"import sys,zipfile\n"
                         "z=zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "assert z.read('numbers.txt')==open(sys.argv[2],'rb').read()\" " +
                             Quote(archive) + " " + Quote(dir / "src/numbers.txt"),
                         &output),
              0)
        << output;
    // Packs the same file at the same level with zip, as the yardstick for the size check below.
    ASSERT_EQ(
        RunCommand("cd " + Quote(dir / "src") + " && zip -q -9 ../theirs.zip numbers.txt", &output),
        0)
        << output;
    // Allows half a percent over zip's size: 4000000 bytes give a limit of 4020000. The
    // multiplication has to come first, because 1005 / 1000 in integers is 1 and the margin would
    // vanish.
    EXPECT_LE(ReadBytes(archive).size(), ReadBytes(dir / "theirs.zip").size() * 1005 / 1000);
}

// Fixes the exit codes and wording that a user or script sees: 2 for a wrong command line, and
// merely nonzero here for an archive that is absent or damaged.
TEST(Rwzip, ReportsErrorsAndLists) {
    ScratchFolder dir;
    std::string output;
    EXPECT_NE(RunCommand(kRwzip + " list " + Quote(dir / "absent.zip"), &output), 0);
    // The / binds tighter than +, so the path is joined first and then set between the quotation
    // marks.
    EXPECT_NE(output.find("no archive \"" + dir / "absent.zip" + "\" (no such file)"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Native error"), std::string::npos) << output;
    // -C without its folder is a wrong command line, not an extraction into "".
    EXPECT_EQ(RunCommand(kRwzip + " extract " + Quote(dir / "absent.zip") + " -C", &output), 2);
    EXPECT_NE(output.find("-C needs a folder"), std::string::npos) << output;
    // A file of zero bytes exists but is no archive, so it gets the engine's own message with its
    // native code, unlike the absent file above.
    WriteText(dir / "bad.zip", "");
    EXPECT_NE(RunCommand(kRwzip + " extract " + Quote(dir / "bad.zip"), &output), 0);
    EXPECT_NE(output.find("Invalid archive file. - Native error: 00035"), std::string::npos);
    const std::string bad = std::string(RW_TEST_DATA_DIR) + "/hostile/bad_crc.zip";
    EXPECT_NE(RunCommand(kRwzip + " extract " + Quote(bad) + " -C " + Quote(dir / "out"), &output),
              0);
    EXPECT_NE(output.find("crc.txt: Invalid size or check sum"), std::string::npos) << output;
    // Listing succeeds on the very archive whose extraction just failed, since a wrong check sum
    // in one item does not stop its names from being read.
    EXPECT_EQ(RunCommand(kRwzip + " list " + Quote(bad), &output), 0);
    EXPECT_NE(output.find("good.txt"), std::string::npos);
    // No arguments at all counts as a wrong command line too.
    EXPECT_EQ(RunCommand(kRwzip, &output), 2);
}

}  // namespace
}  // namespace rw::archive
