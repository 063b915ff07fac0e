// ExtractFiles: folders, times and modes, overwrite rules, read-only targets, and items that
// fail their checks.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "archive/ByteOrder.h"
#include "archive/ZipArchiver.h"

namespace rw::archive {
namespace {

using namespace test;

// A fixed seed gives the same bytes on every run. The top byte of the state is used because the
// low bits of such a generator repeat after short cycles. Unsigned overflow wraps, which the
// generator relies on.
std::string Noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// Extracts every item of archive into out, giving up failed items, after setup; returns the
// native codes of those items.
std::vector<int> ExtractEverything(const std::string& archive, const std::string& out,
                                   const std::function<void(TZipArchiver&)>& setup = {},
                                   int* filesTotal = nullptr) {
    // Giving up failed items instead of aborting lets one run show both which items failed and
    // whether the others still came out.
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = out;
    zip.FileMasks = {"*.*"};
    std::vector<int> failures;
    zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation,
                                   int native, int, const std::string&, TZAAction& action) {
        failures.push_back(native);
        action = fxaIgnore;
    };
    // Runs after the defaults, so setup can override them, as the test with the empty mask list
    // does, and before the archive is opened.
    if (setup) setup(zip);
    zip.OpenArchive();
    zip.ExtractFiles();
    if (filesTotal) *filesTotal = zip.FilesTotal();
    return failures;
}

// Two files are packed, with app.exe as the first item; DamageData(0) and the truncation test
// depend on that order. Nothing is extracted until a test asks for it, so a test can prepare
// dir/out first.
class Extract : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteText(dir / "src/app.exe", appContent);
        WriteText(dir / "src/data/x.dat", "data");
        RunCommand("chmod 755 " + Quote(dir / "src/app.exe"));
        // Set before packing, so that the archive records it. The seconds are even because zip's
        // basic time field counts in steps of two.
        SetLocalTime(dir / "src/data/x.dat", 2020, 6, 7, 8, 9, 10);
        PackFolder(archive, dir / "src");
    }
    // Extracts into dir/out with the given setup; returns the native codes of failed items.
    std::vector<int> ExtractAll(const std::function<void(TZipArchiver&)>& setup = {}) {
        return ExtractEverything(archive, dir / "out", setup, &filesTotal);
    }
    // Flips one byte of the first item's data.
    void DamageData(std::size_t itemOffset) {
        Bytes bytes = ReadBytes(archive);
        // A local header has 30 fixed bytes, with the name length at offset 26 and the extra
        // field's length at 28; the data follows both. For app.exe with no extra field that is 30
        // + 7 = 37, so byte 47 is flipped.
        const std::size_t data =
            itemOffset + 30 + GetU16(&bytes[itemOffset + 26]) + GetU16(&bytes[itemOffset + 28]);
        bytes[data + 10] ^= 0x55;
        WriteBytes(archive, bytes);
    }
    ScratchFolder dir;
    std::string archive = dir / "rel.zip";
    // Packed, it stays near 100,000 bytes, so an archive cut to 20,000 bytes ends inside this
    // item.
    const std::string appContent = Noise(100000);  // does not compress
    int filesTotal = 0;
};

TEST_F(Extract, WritesFoldersFilesTimesAndModes) {
    EXPECT_TRUE(ExtractAll().empty());
    // The folder data counts beside the two files.
    EXPECT_EQ(filesTotal, 3);
    EXPECT_EQ(ReadText(dir / "out/app.exe"), appContent);
    EXPECT_EQ(ReadText(dir / "out/data/x.dat"), "data");
    EXPECT_EQ(ModeOf(dir / "out/app.exe"), 0755u);
    struct stat st {};
    ::stat((dir / "out/data/x.dat").c_str(), &st);
    // The time was set as local time and is read back as local time, so the result does not depend
    // on the zone. tm_year counts from 1900, so 120 is 2020.
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 120);
    EXPECT_EQ(local.tm_hour, 8);
    EXPECT_EQ(local.tm_sec, 10);
}

TEST_F(Extract, OverwriteModes) {
    struct Case {
        TZAOverwriteMode mode;
        int existingYear;
        bool replaced;
    };
    // The packed x.dat is from 2020, so an existing file of 2000 is older than it and one of 2030
    // is newer. The last two modes are each tried on both sides.
    const Case cases[] = {
        {omAlways, 2030, true},   {omNever, 2000, false},  {omIfNewer, 2000, true},
        {omIfNewer, 2030, false}, {omIfOlder, 2030, true}, {omIfOlder, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.existingYear));
        // An earlier round may have replaced the file, so each round writes it anew. The time is
        // set after the text, because writing would reset it.
        WriteText(dir / "out/data/x.dat", "old");
        SetLocalTime(dir / "out/data/x.dat", c.existingYear, 1, 1, 0, 0, 0);
        ExtractAll([&](TZipArchiver& zip) { zip.Options.OverwriteMode = c.mode; });
        EXPECT_EQ(ReadText(dir / "out/data/x.dat"), c.replaced ? "data" : "old");
    }
}

TEST_F(Extract, ReadOnlyTargets) {
    WriteText(dir / "out/data/x.dat", "old");
    RunCommand("chmod 444 " + Quote(dir / "out/data/x.dat"));
    ExtractAll([](TZipArchiver& zip) { zip.Options.ReplaceReadOnly = false; });
    EXPECT_EQ(ReadText(dir / "out/data/x.dat"), "old");
    // The first run left the read-only file in place, so this one meets the same target. It passes
    // no option, which shows that replacing is the default.
    ExtractAll();
    EXPECT_EQ(ReadText(dir / "out/data/x.dat"), "data");
}

TEST_F(Extract, WrongCrcFailsAndDeletesTheTarget) {
    DamageData(0);  // app.exe comes first
    // Only the damaged item is reported; x.dat after it is still extracted because the handler
    // answers fxaIgnore.
    EXPECT_EQ(ExtractAll(), std::vector<int>{8});
    EXPECT_FALSE(Exists(dir / "out/app.exe"));
    EXPECT_EQ(ReadText(dir / "out/data/x.dat"), "data");

    // With this option the same damaged item keeps its file on disk.
    ExtractAll([](TZipArchiver& zip) { zip.ExtractCorruptedFiles = true; });
    EXPECT_TRUE(Exists(dir / "out/app.exe"));
}

// An item too large to inflate in one call streams through a thread of its own: damage in
// its middle fails it like any other, a cancel during it stops at once, and neither leaves a
// part-written file behind.
TEST(ExtractLarge, DamageAndCancelInAStreamedItem) {
    ScratchFolder dir;
    WriteText(dir / "src/big.bin", Noise(3 << 20));
    WriteText(dir / "src/z.txt", "after");
    const std::string archive = dir / "big.zip";
    PackFolder(archive, dir / "src");
    Bytes bytes = ReadBytes(archive);
    // big.bin is 3 MiB of noise and fills nearly the whole archive, so the middle byte falls in
    // its data and not in a header.
    bytes[bytes.size() / 2] ^= 0x55;
    WriteBytes(archive, bytes);
    const auto extract = [&](bool cancelMidway) {
        return ExtractEverything(archive, dir / "out", [&](TZipArchiver& zip) {
            // The handler takes its own copy of cancelMidway, as it runs during extraction, after
            // the setup call has returned.
            zip.OnFileProgress = [=](TZABaseArchiver&, const std::string&, double percent,
                                     TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
                // Waiting for a percentage above 0 makes the cancel land after part of the item
                // has been processed.
                if (cancelMidway && phase == ppProcess && percent > 0) cancel = true;
            };
        });
    };
    EXPECT_EQ(extract(false), std::vector<int>{8});
    EXPECT_EQ(ListTree(dir / "out"), std::vector<std::string>{"z.txt"});
    // Without this, z.txt from the first run would still be there and the check for an empty
    // folder would fail.
    RunCommand("rm -rf " + Quote(dir / "out"));
    // A cancel is not an item failure, so no code is recorded, and z.txt after the cancelled item
    // is not extracted either.
    EXPECT_TRUE(extract(true).empty());
    EXPECT_TRUE(ListTree(dir / "out").empty());
}

TEST_F(Extract, Deflate64IsRefused) {
    Bytes bytes = ReadBytes(archive);
    // The method is held twice, at offset 8 of the local header and at offset 10 of the directory
    // record, so both are set to 9. The first directory signature found belongs to the first item,
    // and the loop stops there.
    SetU16(&bytes[8], 9);  // local header of the first item
    for (std::size_t i = 0; i + 4 < bytes.size(); ++i)
        if (GetU32(&bytes[i]) == 0x02014B50) {
            SetU16(&bytes[i + 10], 9);
            break;
        }
    WriteBytes(archive, bytes);
    EXPECT_EQ(ExtractAll(), std::vector<int>{55});
    EXPECT_FALSE(Exists(dir / "out/app.exe"));
}

TEST_F(Extract, EmptyMaskListFiresOnlyTheOverallEvents) {
    int overall = 0;
    int other = 0;
    ExtractAll([&](TZipArchiver& zip) {
        zip.FileMasks.clear();
        zip.OnOverallProgress = [&](TZABaseArchiver&, double, TZAProcessOperation, TZAProgressPhase,
                                    bool&) { ++overall; };
        zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                                 TZAProgressPhase, bool&) { ++other; };
    });
    // The two events are the overall start and end. With no item selected, not even the target
    // folder is created.
    EXPECT_EQ(overall, 2);
    EXPECT_EQ(other, 0);
    EXPECT_FALSE(Exists(dir / "out"));
}

TEST_F(Extract, TruncatedArchiveIsRebuilt) {
    Bytes bytes = ReadBytes(archive);
    // The end record takes 22 bytes when it has no comment, so 60 also cuts 38 bytes off the
    // directory. The items' own headers and data are untouched, and both files come back whole.
    bytes.resize(bytes.size() - 60);  // the directory's tail and the end record are gone
    WriteBytes(archive, bytes);
    EXPECT_TRUE(ExtractAll().empty());
    EXPECT_EQ(ReadText(dir / "out/app.exe"), appContent);
    EXPECT_EQ(ReadText(dir / "out/data/x.dat"), "data");

    bytes.resize(20000);  // now inside the first item's data
    WriteBytes(archive, bytes);
    // app.exe from the first extraction would otherwise still exist and fail the last check.
    RunCommand("rm -rf " + Quote(dir / "out"));
    const std::vector<int> failures = ExtractAll();
    // The cut item may be reported as failed or not be listed at all; either passes, as long as no
    // partial file remains.
    EXPECT_LE(failures.size(), 1u);
    EXPECT_FALSE(Exists(dir / "out/app.exe"));
}

TEST_F(Extract, FullDiskCancelsSilently) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Half the size of app.exe, so writing it fails midway. The archive was packed in SetUp,
    // before the limit, and reading it is not affected.
    small.rlim_cur = 50000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool diskFull = false;
    const std::vector<int> failures = ExtractAll([&](TZipArchiver& zip) {
        // The handler leaves the cancel flag as it came, and the run still ends without asking the
        // failure handler about the item.
        zip.OnDiskFull = [&](TZABaseArchiver&, int volume, const std::string&, bool&) {
            diskFull = volume == 0;
        };
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(diskFull);
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(Exists(dir / "out/app.exe"));
}

// Items whose folders branch, come back to a folder left before, and go deeper than any
// folder kept open between items: each lands where its name says, no matter the order.
TEST(ExtractOrder, FoldersInAnyOrderAndAtAnyDepth) {
    ScratchFolder dir;
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "d" + std::to_string(i) + "/";
    // deep has 40 levels and 150 characters. Its first 60 end partway through a folder name, after
    // d16/ and the letters d1, so the seventh name becomes d17.txt inside d16, next to the folder
    // d17.
    const std::vector<std::string> names = {"a/b/c/1.txt", "a/b/d/2.txt", "a/e/3.txt",
                                            "f/4.txt",     "a/b/c/5.txt", deep + "6.txt",
                                            deep.substr(0, 60) + "7.txt", "8.txt",
                                            deep + "9.txt"};
    // writestr adds no folder entries, so the extraction has to create each folder from the item
    // names. Items are stored in call order, and each holds its own name as text, so a file that
    // lands in the wrong place shows by its content.
    std::string script = "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const std::string& name : names) script += "z.writestr('" + name + "','" + name + "')\n";
    std::string output;
    ASSERT_EQ(RunCommand("python3 -c " + Quote(script) + " " + Quote(dir / "order.zip"), &output),
              0)
        << output;
    TZipArchiver zip;
    zip.FileName = dir / "order.zip";
    zip.BaseDir = dir / "out";
    zip.FileMasks = {"*.*"};
    zip.OpenArchive();
    zip.ExtractFiles();
    for (const std::string& name : names) EXPECT_EQ(ReadText(dir / ("out/" + name)), name);
}

}  // namespace
}  // namespace rw::archive
