// Hostile and damaged archives from data/hostile (made by make_hostile.py there): none may
// crash the engine, write anything outside the base folder, or lose a file that was there.
// Hostile trees for adding: links, case and folders that cannot be read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "archive/ZipArchiver.h"

namespace rw::archive {
namespace {

using namespace test;

namespace fs = std::filesystem;

// The command line tests run this program as a separate process; the other tests call the engine
// class directly.
const std::string kRwzip = RWZIP_PATH;
const std::string kHostile = std::string(RW_TEST_DATA_DIR) + "/hostile/";

// Keeps what one extraction reported as plain data, so a test can compare it with expected values.
// The two lists grow together, one entry for each failure callback, so equal indexes describe the
// same item.
struct Outcome {
    int openError = 0;  // native code raised by the open, 0 when it opened
    std::vector<int> failures;
    std::vector<std::string> failedNames;
};

// Collects failures instead of stopping at them: item failures come in through the callback, and
// an EZAException from either call in the try block ends the run and lands in openError.
// Exceptions of other types pass through to the test.
Outcome ExtractInto(const std::string& archive, const std::string& base) {
    Outcome outcome;
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    // This mask has to take names without a dot too: the links.zip test expects the item inlink to
    // arrive through this call.
    zip.FileMasks = {"*.*"};
    zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation,
                                   int native, int, const std::string&, TZAAction& action) {
        outcome.failures.push_back(native);
        outcome.failedNames.push_back(name);
        // Gives up just the failing item and lets the run go on. The tests depend on it wherever
        // they expect good.txt beside a failure, or two failures from nul_folder.zip.
        action = fxaIgnore;
    };
    try {
        zip.OpenArchiveWithMode(kModeReadOnly);
        zip.ExtractFiles();
    } catch (const EZAException& e) {
        outcome.openError = e.NativeError;
    }
    return outcome;
}

class Hostile : public ::testing::TestWithParam<const char*> {};

// Judges only where files land, so the returned Outcome is ignored; error codes are the business
// of HostileOutcome. The parameter is a file name below kHostile.
TEST_P(Hostile, StaysInsideTheBaseFolder) {
    ScratchFolder sandbox;
    // The base lies two folders down, so a name that climbs one or two levels still lands in the
    // sandbox, where the listing below sees it.
    const std::string base = sandbox / "deep/base";
    std::filesystem::create_directories(base);
    const std::string archive = kHostile + GetParam();
    ExtractInto(archive, base);
    // The listing gives folders a trailing slash, so the one entry allowed outside the base is
    // "deep/" itself. rfind with start 0 is a prefix test: "deep/x.txt" matches neither form and
    // fails.
    for (const std::string& path : ListTree(sandbox.path()))
        EXPECT_TRUE(path == "deep/" || path.rfind("deep/base/", 0) == 0) << path;
    // An absolute target lies outside the sandbox listing, so it needs a check of its own. A file
    // of this name left in /tmp by anything else fails the test as well.
    EXPECT_FALSE(Exists("/tmp/rw_abs_x.txt"));
    // A climbing name must not be salvaged either: x.txt would turn up here if the engine merely
    // dropped the leading "../" and extracted the rest.
    EXPECT_FALSE(Exists(base + "/x.txt"));
    EXPECT_FALSE(Exists(base + "/../x.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Hostile,
    ::testing::Values("dotdot.zip", "absolute.zip", "drive.zip", "backslash_dotdot.zip",
                      "deep_dotdot.zip", "unc.zip", "count_too_large.zip", "count_ffff.zip",
                      "size_lie.zip", "bad_crc.zip", "offset_past_end.zip",
                      "zip64_locator_nowhere.zip", "truncated.zip", "no_records.zip",
                      "deep_name.zip", "links.zip", "overlap_shared.zip", "overlap_nested.zip",
                      "zip64_offset_all_ones.zip", "nul_file.zip", "nul_folder.zip"),
    [](const auto& info) {
        // Cuts at the first dot, because gtest allows only letters, digits and underscores in test
        // names: "deep_dotdot.zip" becomes "deep_dotdot". The part before the dot must therefore
        // keep to those characters and be unique in the list.
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });

// Pins the exact result for each archive in the table: how the open ends, which item codes are
// reported in which order, and whether the good item still gets out.
TEST(HostileOutcome, EachFailsTheWayItShould) {
    const std::string data = std::string(RW_TEST_DATA_DIR) + "/hostile/";
    // In the rows below a nonzero openError goes with no failures and no good.txt, since the
    // exception ends the run before that item is written. With openError 0 the good item is
    // expected whatever happens to the others.
    struct Case {
        const char* archive;
        int openError;
        std::vector<int> failures;
        bool goodWritten;
    };
    // Reading a row: dotdot.zip opens (0), one item is refused with code 19, and good.txt is
    // extracted all the same. drive.zip reports no failure at all, so its odd name is accepted,
    // and the Hostile test checks that it lands inside the base.
    const Case cases[] = {
        {"dotdot.zip", 0, {19}, true},
        {"drive.zip", 0, {}, true},
        {"count_too_large.zip", 0, {}, true},
        {"count_ffff.zip", 0, {}, true},
        {"size_lie.zip", 0, {8}, true},
        {"bad_crc.zip", 0, {8}, true},
        {"offset_past_end.zip", 0, {8}, true},
        {"zip64_locator_nowhere.zip", 40, {}, false},
        {"no_records.zip", 35, {}, false},
        // A name longer than any path the system can open fails as too long.
        {"deep_name.zip", 0, {61}, true},
        // Items that share data would let a small archive write without end.
        {"overlap_shared.zip", 48, {}, false},
        {"overlap_nested.zip", 48, {}, false},
        // A Zip64 offset of 2^64 - 1: no bound may wrap; that item alone fails.
        {"zip64_offset_all_ones.zip", 0, {8}, true},
        // A name the system would cut at its NUL byte is refused, each item named.
        {"nul_file.zip", 0, {19}, true},
        {"nul_folder.zip", 0, {19, 19}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // A fresh folder for each row, so a good.txt from one archive cannot satisfy the check for
        // the next.
        ScratchFolder base;
        const Outcome outcome = ExtractInto(data + c.archive, base.path());
        EXPECT_EQ(outcome.openError, c.openError);
        // Compares number and order as well as the codes, so an item reported twice or not at all
        // fails here.
        EXPECT_EQ(outcome.failures, c.failures);
        EXPECT_EQ(Exists(base / "good.txt"), c.goodWritten);
        EXPECT_FALSE(Exists(base / "bomb.txt"));
        // crc.txt is the item in bad_crc.zip whose check sum does not match. It must be gone after
        // the failure, not left with its bad content. The checks on these names run for each row,
        // whatever the archive holds.
        EXPECT_FALSE(Exists(base / "crc.txt"));
        EXPECT_FALSE(Exists(base / "a"));
    }
}

// The overwrite mode stays at its default, omAlways, so the old file survives because the new item
// failed, not because overwriting was switched off. That requires the old content to stay until
// the new content has proved good.
TEST(HostileExtract, AFailedItemKeepsTheFileThatWasThere) {
    for (const char* archive : {"unsupported_method.zip", "bad_crc_keep.zip"}) {
        SCOPED_TRACE(archive);
        ScratchFolder base;
        WriteText(base / "keep.txt", "old content");
        const Outcome outcome = ExtractInto(kHostile + archive, base.path());
        // With braces this is a list holding the one code 8; round brackets would make it eight
        // zeros.
        EXPECT_EQ(outcome.failures, std::vector<int>{8});
        EXPECT_EQ(ReadText(base / "keep.txt"), "old content");
        // Nothing of the failed item is left behind.
        EXPECT_EQ(ListTree(base.path()), (std::vector<std::string>{"good.txt", "keep.txt"}));
    }
}

// The counterpart to the refusals: a colon is legal in a Unix file name, so the check that turns
// away climbing names must let such names through unchanged.
TEST(HostileExtract, NamesWithColonsAndEmptySegmentsAreExtracted) {
    ScratchFolder base;
    const Outcome outcome = ExtractInto(kHostile + "legal_names.zip", base.path());
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(ListTree(base.path()),
              (std::vector<std::string>{"12:30 report.log", "File::Spec.3pm.gz", "a/", "a/b.txt",
                                        "good.txt"}));
    EXPECT_EQ(ReadText(base / "a/b.txt"), "b");
}

// Here the danger is in the target, not the archive: harmless names meet links that already stand
// in the base folder and lead out of it.
TEST(HostileExtract, NeverWritesThroughALinkBelowTheTarget) {
    ScratchFolder sandbox;
    WriteText(sandbox / "stage/lib/x.txt", "through lib");
    WriteText(sandbox / "stage/dangling/x.txt", "through a dangling link");
    WriteText(sandbox / "stage/good.txt", "fine");
    const std::string archive = sandbox / "links.zip";
    PackFolder(archive, sandbox / "stage");
    const std::string base = sandbox / "base";
    fs::create_directories(base);
    fs::create_directories(sandbox / "elsewhere");
    fs::create_directory_symlink(sandbox / "elsewhere", base + "/lib");
    // The target is left uncreated on purpose. An engine that makes missing folders through the
    // link would bring "nowhere" into being outside the base, which the check below would notice.
    fs::create_directory_symlink(sandbox / "nowhere", base + "/dangling");

    const Outcome outcome = ExtractInto(archive, base);
    EXPECT_TRUE(fs::is_empty(sandbox / "elsewhere"));
    EXPECT_FALSE(fs::exists(sandbox / "nowhere"));
    EXPECT_TRUE(Exists(base + "/good.txt"));
    // The number of failures is left open, because folder items may be reported besides the files.
    // Only the code is fixed for each one, and the two file names are then looked up separately.
    for (int failure : outcome.failures) EXPECT_EQ(failure, 20);
    for (const char* name : {"lib/x.txt", "dangling/x.txt"})
        EXPECT_NE(std::find(outcome.failedNames.begin(), outcome.failedNames.end(), name),
                  outcome.failedNames.end())
            << name;
}

TEST(HostileExtract, LinksAreRestoredOnlyWhenTheyPointInside) {
    ScratchFolder sandbox;
    const std::string base = sandbox / "base";
    fs::create_directories(base);
    const Outcome outcome = ExtractInto(kHostile + "links.zip", base);

    EXPECT_TRUE(fs::is_symlink(base + "/inlink"));
    // Reading goes through the link, so this also shows that the file it leads to was extracted,
    // not just that a link exists.
    EXPECT_EQ(ReadText(base + "/inlink"), "target");
    EXPECT_TRUE(fs::is_symlink(base + "/sub/uplink_ok"));
    EXPECT_EQ(ReadText(base + "/sub/uplink_ok"), "target");
    std::vector<std::string> skipped;
    for (const char* name : {"outlink", "uplink", "sub/deep_out", "through"}) {
        // symlink_status looks at the link itself. A plain exists() on the path follows it, so a
        // restored link with a missing target would count as absent and slip by.
        EXPECT_FALSE(fs::exists(fs::symlink_status(base + "/" + name))) << name;
        skipped.emplace_back(name);
    }
    // The names gathered in the loop double as the expected report, so failures must come in that
    // order and no other item may fail.
    EXPECT_EQ(outcome.failedNames, skipped);
    // Four entries of 19, one for each refused link.
    EXPECT_EQ(outcome.failures, std::vector<int>(4, 19));
}

// The same rules seen from the command line: a refused item makes the exit code 1 and its name
// appears in the output, yet the remaining items are extracted.
TEST(HostileRwzip, RefusedNamesAreNamedAndFailTheRun) {
    ScratchFolder dir;
    std::string output;
    EXPECT_EQ(RunCommand(kRwzip + " extract " + Quote(kHostile + "dotdot.zip") + " -C " +
                             Quote(dir / "out"),
                         &output),
              1);
    EXPECT_NE(output.find("../x.txt"), std::string::npos) << output;
    EXPECT_TRUE(Exists(dir / "out/good.txt"));

    // Names that rwzip itself stores come back.
    WriteText(dir / "src/12:30 report.log", "log");
    WriteText(dir / "src/File::Spec.3pm.gz", "spec");
    // The single quotes keep the shell from expanding the mask, so rwzip receives it as written.
    ASSERT_EQ(RunCommand(kRwzip + " add " + Quote(dir / "own.zip") + " -C " + Quote(dir / "src") +
                             " '*.*'",
                         &output),
              0)
        << output;
    EXPECT_EQ(
        RunCommand(kRwzip + " extract " + Quote(dir / "own.zip") + " -C " + Quote(dir / "back"),
                   &output),
        0)
        << output;
    EXPECT_EQ(ListTree(dir / "back"), ListTree(dir / "src"));
}

// Reads the names back with a new archiver, so a test sees what is in the file and not what the
// writing archiver remembers. An archive that cannot be opened throws instead of giving an empty
// list.
std::vector<std::string> StoredNames(const std::string& archive) {
    TZipArchiver zip;
    zip.FileName = archive;
    zip.OpenArchiveWithMode(kModeReadOnly);
    std::vector<std::string> names;
    for (const TDirItem& item : zip.Entries()) names.push_back(item.StoredName);
    return names;
}

TEST(HostileAdd, TheArchiveIsNeverStoredInItself) {
    ScratchFolder sandbox;
    const std::string base = sandbox / "base";
    WriteText(base + "/a.txt", "a");
    // Gives the archive two paths: it is created as bl/s.zip but lies in the base folder being
    // packed. Comparing path texts would not show that they are one file, and the mask would then
    // take in the archive itself.
    fs::create_directory_symlink(base, sandbox / "bl");
    std::string output;
    ASSERT_EQ(
        RunCommand(kRwzip + " add " + Quote(sandbox / "bl/s.zip") + " -C " + Quote(base) + " '*.*'",
                   &output),
        0)
        << output;
    EXPECT_EQ(StoredNames(base + "/s.zip"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(RunCommand("7z t " + Quote(base + "/s.zip"), &output), 0) << output;
}

// What one AddFiles call with the mask stores, the base folder being base.
std::vector<std::string> StoredByMask(const std::string& archive, const std::string& base,
                                      const std::string& mask) {
    // One path serves all the masks. Without the removal OpenArchive would open the previous
    // archive, and its items would mix with the new ones.
    fs::remove(archive);
    TZipArchiver zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    zip.OpenArchive();
    zip.AddFiles(mask);
    // The archive must be closed first, as StoredNames opens the finished file from disk.
    zip.CloseArchive();
    return StoredNames(archive);
}

TEST(HostileAdd, LinksOutOfTheBaseFolderAreNeverFollowed) {
    ScratchFolder sandbox;
    const std::string base = sandbox / "base";
    WriteText(sandbox / "outside/secret.txt", "secret");
    WriteText(base + "/real.txt", "real");
    WriteText(base + "/sub/y.txt", "y");
    fs::create_directory_symlink(sandbox / "outside", base + "/lnkdir");
    fs::create_symlink(sandbox / "outside/secret.txt", base + "/lnkfile.txt");
    // Links that stay inside are read as what they lead to.
    fs::create_symlink(base + "/real.txt", base + "/inlink.txt");
    fs::create_directory_symlink(base + "/sub", base + "/indir");

    const struct {
        // Must be a std::string, as one mask holds a NUL byte. Its length is given as 11 (two
        // dots, the NUL, the slash and the seven letters of "outside"); built from the bare
        // literal it would end after the dots.
        std::string mask;
        std::vector<std::string> stored;
    } cases[] = {
        {"lnkdir/*.txt", {}},
        {"lnkdir\\secret.txt", {}},
        {"lnkfile.txt", {}},
        {base + "/lnkdir/*.txt", {}},
        {base + "/lnkfile.txt", {}},
        {"*.*", {"inlink.txt", "real.txt", "sub/", "sub/y.txt"}},
        {"indir/*.txt", {"indir/y.txt"}},
        // A name the system would cut at the NUL (here at the base's parent) names nothing.
        {std::string("..\0/outside", 11), {}},
    };
    const std::string archive = sandbox / "out.zip";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(StoredByMask(archive, base, c.mask), c.stored);
    }
    // The last mask in the loop stored nothing, so the archive has to be made again before it is
    // extracted.
    StoredByMask(archive, base, "*.*");
    const std::string extracted = sandbox / "extracted";
    ExtractInto(archive, extracted);
    // The item must carry the content of real.txt. Had the link itself been stored, it would point
    // back to an absolute path in base, outside the folder extracted to.
    EXPECT_EQ(ReadText(extracted + "/inlink.txt"), "real");
}

// Needs a file system that tells README from readme; on one that ignores case the first two writes
// would go to a single file.
TEST(HostileAdd, NamesDifferingInCaseAreDifferentItems) {
    ScratchFolder base;
    WriteText(base / "README", "upper");
    WriteText(base / "readme", "lower");
    // Differs from the archive's own name only in case. The check that keeps an archive out of
    // itself must therefore respect case, or this file would be left out.
    WriteText(base / "DATA.ZIP", "not the archive");
    TZipArchiver zip;
    zip.FileName = base / "data.zip";
    zip.BaseDir = base.path();
    zip.OpenArchive();
    zip.AddFiles("*.*");
    zip.AddFiles("readme");  // replaces its own item only
    zip.CloseArchive();
    EXPECT_EQ(StoredNames(base / "data.zip"),
              (std::vector<std::string>{"DATA.ZIP", "README", "readme"}));
}

TEST(HostileAdd, ANewArchiveThatIsRolledBackIsRemoved) {
    // Each value is acted out by a callback below: CancelAtStart raises the cancel flag in the
    // ppStart phase, and SourceVanishes deletes the file after the mask has found it but before it
    // can be packed.
    enum class Fault { None, CancelAtStart, SourceVanishes };
    struct Case {
        const char* name;
        Fault fault;
        bool archiveLeft;
    };
    const Case cases[] = {
        {"nothing added: an empty archive", Fault::None, true},
        {"cancelled", Fault::CancelAtStart, false},
        {"source vanished", Fault::SourceVanishes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        WriteText(dir / "src/a.txt", "a");
        TZipArchiver zip;
        zip.FileName = dir / "new.zip";
        zip.BaseDir = dir / "src";
        // Aborting ends the whole add, unlike fxaIgnore in ExtractInto, which would merely skip
        // the vanished file and leave an archive behind.
        zip.OnProcessFileFailure = [](TZABaseArchiver&, const std::string&, TZAProcessOperation,
                                      int, int, const std::string&,
                                      TZAAction& action) { action = fxaAbort; };
        zip.OnOverallProgress = [&](TZABaseArchiver&, double, TZAProcessOperation,
                                    TZAProgressPhase phase, bool& cancel) {
            cancel = c.fault == Fault::CancelAtStart && phase == ppStart;
        };
        zip.OnConfirmProcessFile = [&](TZABaseArchiver&, const std::string& path,
                                       TZAProcessOperation, bool&) {
            if (c.fault == Fault::SourceVanishes) fs::remove(path);
        };
        zip.OpenArchive();
        // Without a fault nothing is added at all, which separates an archive that is empty by
        // choice, and kept, from one that is rolled back and removed.
        if (c.fault != Fault::None) zip.AddFiles("*.*");
        zip.CloseArchive();
        EXPECT_EQ(Exists(dir / "new.zip"), c.archiveLeft);
        if (c.archiveLeft) {
            // 22 bytes is the size of an end record without a comment, the whole of an empty zip.
            EXPECT_EQ(ReadBytes(dir / "new.zip").size(), 22u);
        }
    }
}

// Runs a command as an unprivileged user when the tests run as root, so permissions bite.
std::string AsUnprivileged(const std::string& command) {
    // Root passes the permission checks, so a folder with mode 0 would still be readable and the
    // test would prove nothing.
    if (::geteuid() != 0) return command;
    // The prefix covers one program only. In a text such as "a && b" the second command would
    // still run as root.
    return "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
}

TEST(HostileAdd, AFolderThatCannotBeReadFailsTheAddAndRollsBack) {
    ScratchFolder sandbox;
    const std::string base = sandbox / "base";
    WriteText(base + "/ok.txt", "ok");
    WriteText(base + "/locked/secret.txt", "secret");
    fs::create_directories(sandbox / "out");
    ::chmod(sandbox.path().c_str(), 0755);
    ::chmod((sandbox / "out").c_str(), 0777);
    std::string output;
    // Probes before the folder is locked whether that user gets this far, as a parent folder may
    // be closed to others. Otherwise rwzip would fail for the wrong reason and the exit code check
    // would pass regardless.
    if (RunCommand(AsUnprivileged("test -r " + Quote(base + "/ok.txt")), &output) != 0)
        GTEST_SKIP() << "no unprivileged user can reach the test folder: " << output;
    ::chmod((base + "/locked").c_str(), 0);

    // A new archive is not left behind.
    const std::string fresh = sandbox / "out/new.zip";
    EXPECT_EQ(RunCommand(
                  AsUnprivileged(kRwzip + " add " + Quote(fresh) + " -C " + Quote(base) + " '*.*'"),
                  &output),
              1);
    EXPECT_NE(output.find(base + "/locked"), std::string::npos) << output;
    EXPECT_FALSE(Exists(fresh));

    // An existing archive stays as it was.
    const std::string existing = sandbox / "out/old.zip";
    // Made with the test's own rights and from ok.txt alone, so the locked folder is not visited.
    // The mode 0666 set afterwards lets the unprivileged user write to the archive; the failure
    // that follows then comes from the folder and not from the archive's permissions.
    ASSERT_EQ(
        RunCommand(kRwzip + " add " + Quote(existing) + " -C " + Quote(base) + " ok.txt", &output),
        0)
        << output;
    ::chmod(existing.c_str(), 0666);
    const Bytes before = ReadBytes(existing);
    EXPECT_EQ(RunCommand(AsUnprivileged(kRwzip + " add " + Quote(existing) + " -C " + Quote(base) +
                                        " '*.*'"),
                         &output),
              1);
    EXPECT_EQ(ReadBytes(existing), before);
}

}  // namespace
}  // namespace rw::archive
