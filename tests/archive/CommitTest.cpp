// AddFiles and its commit: what gets collected, the events in order, replacement through the
// tail file, and the exact roll back of a commit that is aborted, cancelled or runs out of disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "TestSupport.h"
#include "archive/FileSystem.h"
#include "archive/ZipArchiver.h"
#include "archive/ZipRecords.h"

namespace rw::archive {
namespace {

using namespace test;

// Names come back in entry order, so comparing the result with a vector checks the order of the
// items as well as their presence.
std::vector<std::string> NamesIn(const TZipArchiver& zip) {
    std::vector<std::string> names;
    for (const TDirItem& item : zip.Entries()) names.push_back(item.StoredName);
    return names;
}

// Each test gets its own folder tree and an open archive whose file does not exist yet, so the
// first AddFiles starts from nothing. RollBack derives from this fixture and uses the same tree.
class Commit : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteText(dir / "app/main.bin", std::string(300000, 'm'));
        WriteText(dir / "app/.config", "hidden");
        WriteText(dir / "app/lib/x.dll", "x");
        WriteText(dir / "app/lib/deep/y.dll", "y");
        // The empty folder tests that a folder without files gets an entry of its own. The temp
        // folder lies beside app, not in it, so tail files can be listed alone and no mask on the
        // base folder picks them up.
        RunCommand("mkdir -p " + Quote(dir / "app/empty") + " " + Quote(dir / "tmp"));
        zip.FileName = archive;
        zip.BaseDir = dir / "app";
        zip.TempDir = dir / "tmp";
        zip.OpenArchive();
    }
    ScratchFolder dir;
    std::string archive = dir / "app/backup.zip";  // inside the base folder on purpose
    // Declared after dir, so it is destroyed first and the archive is let go before its folder.
    TZipArchiver zip;
};

TEST_F(Commit, CollectsEverythingButTheArchiveItself) {
    // The expected order is the files of a folder first, then its subfolders, each entry followed
    // by its own contents. Names without a dot, such as lib, match "*.*" too.
    zip.AddFiles("*.*", kDefaultSearchAttr, "");
    EXPECT_EQ(NamesIn(zip), (std::vector<std::string>{".config", "main.bin", "empty/", "lib/",
                                                      "lib/x.dll", "lib/deep/", "lib/deep/y.dll"}));
}

TEST_F(Commit, FolderMasksAndAttributeFilter) {
    // A mask that names a folder brings in the folder entry and the whole tree below it.
    zip.AddFiles("lib", kDefaultSearchAttr, "");
    EXPECT_EQ(NamesIn(zip),
              (std::vector<std::string>{"lib/", "lib/x.dll", "lib/deep/", "lib/deep/y.dll"}));
    // Both DLLs are already entries, so this add replaces them and the count stays at four instead
    // of growing to six.
    zip.AddFiles("*.dll", kDefaultSearchAttr & ~0x10, "");  // no folder entries of their own
    EXPECT_EQ(NamesIn(zip).size(), 4u);
    zip.AddFiles("*.*", 0x20, "*.bin");  // hidden files left out, exclusion honoured
    const auto names = NamesIn(zip);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".config"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "main.bin"), 0);
}

// Each event is flattened to text: phase, then operation (overall events only), then the
// percentage cut to a whole number. Comparing the whole list catches a missing, extra or misplaced
// event.
TEST_F(Commit, EventsInOrder) {
    std::vector<std::string> events;
    zip.OnOverallProgress = [&](TZABaseArchiver&, double p, TZAProcessOperation op,
                                TZAProgressPhase phase, bool&) {
        events.push_back("overall " + std::to_string(int(phase)) + " " + std::to_string(int(op)) +
                         " " + std::to_string(int(p)));
    };
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double p,
                             TZAProcessOperation, TZAProgressPhase phase, bool&) {
        events.push_back("file " + std::to_string(int(phase)) + " " +
                         name.substr(name.rfind('/') + 1) + " " + std::to_string(int(p)));
    };
    zip.AddFiles("lib/x.dll");
    EXPECT_EQ(events,
              (std::vector<std::string>{"overall 0 0 0", "file 0 x.dll 0", "file 1 x.dll 0",
                                        "overall 1 0 0", "file 2 x.dll 100", "overall 2 0 100"}));
    events.clear();
    // An add without matches still reports its start and its end, with operation 2 instead of 0,
    // and fires no file event in between.
    zip.AddFiles("nothing-matches-this");
    EXPECT_EQ(events, (std::vector<std::string>{"overall 0 2 0", "overall 2 2 100"}));
}

TEST_F(Commit, SecondAddReplacesThroughTheTailFile) {
    zip.AddFiles("lib/x.dll");
    zip.AddFiles("main.bin");
    WriteText(dir / "app/lib/x.dll", "new x");
    std::vector<std::string> tailFiles;
    // Starts as poAdd, so the check for poUpdate can pass only if the handler below has run.
    TZAProcessOperation operation = poAdd;
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation op,
                             TZAProgressPhase phase, bool&) {
        // Only the start of the item counts: the temp folder has to be listed while the commit is
        // under way, since it is empty again once AddFiles returns.
        if (phase != ppStart) return;
        operation = op;
        tailFiles = ListTree(dir / "tmp");
    };
    zip.AddFiles("lib/x.dll");
    EXPECT_EQ(operation, poUpdate);
    ASSERT_EQ(tailFiles.size(), 1u);
    EXPECT_EQ(tailFiles[0].substr(0, 2), "FC");
    EXPECT_TRUE(ListTree(dir / "tmp").empty());
    // The replaced item keeps its place ahead of main.bin; it is not moved to the end.
    EXPECT_EQ(NamesIn(zip), (std::vector<std::string>{"lib/x.dll", "main.bin"}));
    zip.CloseArchive();

    std::string output;
    ASSERT_EQ(RunCommand("unzip -t " + Quote(archive), &output), 0) << output;
    ASSERT_EQ(RunCommand("unzip -p " + Quote(archive) + " lib/x.dll", &output), 0);
    EXPECT_EQ(output, "new x");
}

// Method 0 means stored. Even an empty deflate stream takes two bytes, so a compressed size of 0
// shows that the level was passed over for this item.
TEST_F(Commit, EmptyFileIsStoredEvenAtMax) {
    WriteText(dir / "app/zero", "");
    zip.SetCompressionLevel(clMax);
    zip.AddFiles("zero");
    const TDirItem& item = zip.Entries().at(0);
    EXPECT_EQ(item.Method(), 0);
    EXPECT_EQ(item.Crc(), 0u);
    EXPECT_EQ(item.CompressedSize(), 0u);
}

TEST_F(Commit, ReadOnlyArchiveRefusesAdding) {
    zip.AddFiles("lib/x.dll");
    // The first add has put an archive on disk for this mode to open. The refusal then arrives as
    // an exception, not through OnProcessFileFailure.
    zip.OpenArchiveWithMode(kModeReadOnly);
    try {
        zip.AddFiles("main.bin");
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 32);
    }
}

// A file that shrinks while it is read fails alone (native 34); given up, it leaves nothing
// behind, and the archive stays whole.
TEST_F(Commit, SourceThatShrinksWhileReadIsGivenUp) {
    WriteText(dir / "app/shrinks.txt", std::string(10000, 's'));
    std::vector<int> failures;
    zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation,
                                   int native, int, const std::string&, TZAAction& action) {
        failures.push_back(native);
        // The handler answers through this reference: fxaIgnore gives up the one item and lets the
        // commit go on, where RollBack uses fxaAbort to undo the whole commit.
        action = fxaIgnore;
    };
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double,
                             TZAProcessOperation, TZAProgressPhase phase, bool&) {
        // The file is cut from 10000 bytes to 5 after its processing has begun, so it can be
        // opened but its data runs out early. The name check leaves the later add of lib/x.dll
        // alone.
        if (phase == ppProcess && name.ends_with("shrinks.txt"))
            WriteText(dir / "app/shrinks.txt", "short");
    };
    zip.AddFiles("*.txt");
    // A second add to the same open archive shows that the abandoned item left neither an entry
    // nor stray bytes in the way of the next one.
    zip.AddFiles("lib/x.dll");
    EXPECT_EQ(failures, std::vector<int>{34});
    EXPECT_EQ(NamesIn(zip), std::vector<std::string>{"lib/x.dll"});
    zip.CloseArchive();
    std::string output;
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive), &output), 0) << output;
}

// Zip64 fields on every item, small and of many blocks: every reader takes them.
TEST_F(Commit, Zip64OnEveryItemIsReadByEveryTool) {
    // The numbers with their line ends come to 6,188,895 bytes, enough for the many-block case.
    RunCommand("seq 1 900000 > " + Quote(dir / "app/numbers.txt"));
    zip.SetZip64Mode(zmAlways);
    zip.SetCompressionLevel(clMax);
    zip.AddFiles("*.*", kDefaultSearchAttr, "");
    zip.CloseArchive();
    std::string output;
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive), &output), 0) << output;
    EXPECT_EQ(RunCommand("7z t " + Quote(archive), &output), 0) << output;
    // The other two tools check the archive against its own checksums; this script also compares
    // three items with their source files, byte for byte.
    EXPECT_EQ(RunCommand("python3 -c \"import sys,zipfile\n"
                         "z=zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "for n in ('numbers.txt','main.bin','lib/deep/y.dll'):\n"
                         "  assert z.read(n)==open(sys.argv[2]+'/'+n,'rb').read(), n\" " +
                             Quote(archive) + " " + Quote(dir / "app"),
                         &output),
              0)
        << output;
}

// Whether a new item's header is written with the Zip64 field. A real item of 4 GiB costs half
// a minute of compression even when sparse, so the decision is checked on its own; the
// fields themselves are read by every tool in Zip64OnEveryItemIsReadByEveryTool.
TEST(Zip64Decision, HeaderHoldsZip64WhereSizesNeedOrMayNeedIt) {
    // The 32-bit size fields end at k4GiB - 1, and that value itself marks a size held in the
    // Zip64 field. Stored deflate blocks add 5 bytes per 65535, about 327,000 bytes near 4 GiB:
    // more than the 262,144 left in the 256 KiB case, far less than the 4 MiB of the case before
    // it.
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    const struct {
        std::uint64_t size;
        TZip64Mode mode;
        bool zip64;
    } cases[] = {
        {0, zmAuto, false},
        {1 << 20, zmAuto, false},
        {k4GiB - 4 * 1024 * 1024, zmAuto, false},
        // Deflate's framing could carry data that does not compress over the limit.
        {k4GiB - 256 * 1024, zmAuto, true},
        {k4GiB - 1, zmAuto, true},
        {k4GiB + 12345, zmAuto, true},
        {k4GiB - 256 * 1024, zmDisabled, false},
        // zmDisabled then refuses the item.
        {k4GiB - 1, zmDisabled, true},
        {k4GiB + 12345, zmDisabled, true},
        {0, zmAlways, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, mode " + std::to_string(c.mode));
        EXPECT_EQ(HeaderHoldsZip64(c.size, c.mode), c.zip64);
    }
}

// Each case makes one commit fail in its own way; the archive must come back byte for byte.
class RollBack : public Commit, public ::testing::WithParamInterface<const char*> {};

// The baseline is closed before its bytes are read, then reopened for the failing commit. Handlers
// are set only after the baseline adds, so those run undisturbed. "vanished" and "cancel" append a
// new item; "vanished-replace" hits the first entry, so main.bin must also come back from the tail
// file.
TEST_P(RollBack, LeavesTheArchiveAsItWas) {
    zip.AddFiles("lib/x.dll");
    zip.AddFiles("main.bin");
    zip.CloseArchive();
    const Bytes before = ReadBytes(archive);
    zip.OpenArchive();
    const std::string how = GetParam();
    std::vector<int> failures;
    zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation,
                                   int native, int, const std::string&, TZAAction& action) {
        failures.push_back(native);
        action = fxaAbort;
    };
    // The source disappears between collection and commit: it cannot be opened (native 33).
    zip.OnStoreFile = [&](TZABaseArchiver&, std::string&, std::uint32_t&, std::string&,
                          const std::string& original) {
        if (how == std::string("vanished") || how == std::string("vanished-replace"))
            RemoveFile(original);
    };
    bool sawEnd = false;
    zip.OnOverallProgress = [&](TZABaseArchiver&, double, TZAProcessOperation,
                                TZAProgressPhase phase, bool& cancel) {
        if (phase == ppProcess && how == std::string("cancel")) cancel = true;
        if (phase == ppEnd) sawEnd = true;
    };
    bool diskFull = false;
    zip.OnDiskFull = [&](TZABaseArchiver&, int, const std::string&, bool& cancel) {
        diskFull = true;
        cancel = true;
    };
    struct rlimit saved {};
    if (how == std::string("disk-full")) {
        // The run of b's would shrink to a few kilobytes and fit, so 3,000,000 random bytes are
        // appended, which do not compress. Both writes come before the limit is set, as it would
        // apply to them too.
        WriteText(dir / "app/big.bin", std::string(4 << 20, 'b') + "tail");
        RunCommand("head -c 3000000 /dev/urandom >> " + Quote(dir / "app/big.bin"));
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // The archive may grow by 100,000 bytes and no more. With SIGXFSZ ignored, a write past
        // the limit returns an error instead of ending the process. Only the soft limit changes,
        // so it can be raised again afterwards.
        small.rlim_cur = before.size() + 100000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        zip.AddFiles("big.bin");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(diskFull);
    } else if (how == std::string("vanished-replace")) {
        zip.AddFiles("lib/x.dll");  // the first entry: everything after it is in the tail file
        EXPECT_EQ(failures, std::vector<int>{33});
    } else {
        zip.AddFiles("lib/deep/y.dll");
        if (how == std::string("vanished")) {
            EXPECT_EQ(failures, std::vector<int>{33});
        }
    }
    // A commit that is rolled back does not report the overall end event.
    EXPECT_FALSE(sawEnd);
    // The entry list in memory has to be restored as well as the file, and closing must not write
    // anything that changes the bytes compared next.
    EXPECT_EQ(NamesIn(zip), (std::vector<std::string>{"lib/x.dll", "main.bin"}));
    zip.CloseArchive();
    EXPECT_EQ(ReadBytes(archive), before);
    EXPECT_TRUE(ListTree(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Commit, RollBack,
                         ::testing::Values("vanished", "vanished-replace", "cancel", "disk-full"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "disk-full" becomes "diskfull".
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace rw::archive
