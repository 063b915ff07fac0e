// Delta releases without a network: the manifest reader, and releases built from deltas made
// by the publisher's own code (or by the zstd tool, for a file over 128 MiB), packed by the
// real zip and applied to an installation, compared file by file with the new release.
#include "installation/DeltaRelease.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ReleaseFixtures.h"
#include "release/DeltaContent.h"
#include "release/DeltaManifest.h"
#include "release/DeltaPatch.h"
#include "release/ReleaseManifest.h"

namespace {

using test::Quote;
using test::ReadText;
using test::RunCommand;
using test::Scratch;
using test::TreeListing;
using test::WriteText;

// Sixty-four lower-case hex digits, the form the manifest reader accepts as a SHA-256 digest. They
// are not digests of any file here, so kHashA also serves as a well-formed but wrong hash in the
// fault cases.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

TEST(DeltaManifestTest, ReadsBackWhatItWrites) {
    // One entry for each of four actions. A side an action does not have is written as size -1
    // with an empty hash, which differs from a real size of 0, as in the Keep entry. The spaces in
    // "1.1 beta" and "docs/new file.txt" must survive, since only tabs separate the fields.
    const TDeltaManifest manifest{
        "1.0",
        "1.1 beta",
        {{DeltaAction::Patch, "bin/app", 0755, 10, kHashA, 12, kHashB},
         {DeltaAction::Add, "docs/new file.txt", 0644, -1, {}, 3, kHashA},
         {DeltaAction::Keep, "lib/same.so", 0600, -1, {}, 0, kHashB},
         {DeltaAction::Delete, "old.txt", 0644, 5, kHashA, -1, {}}}};
    std::string error;
    const auto read = ParseDeltaManifest(DeltaManifestText(manifest), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->From, "1.0");
    EXPECT_EQ(read->To, "1.1 beta");
    EXPECT_EQ(read->Entries, manifest.Entries);
}

TEST(DeltaManifestTest, RefusesWhatIsNotAManifest) {
    const std::string head = "renew-warden-delta 1\nfrom 1.0\nto 1.1\n";
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"empty", "", "line 1"},
        {"other format", "renew-warden-delta 2\nfrom 1.0\nto 1.1\n", "line 1"},
        {"no to line", "renew-warden-delta 1\nfrom 1.0\n", "\"to\" line is missing"},
        {"unknown action", head + "move\t644\t-\t-\t1\t" + kHashA + "\ta\n", "line 4"},
        {"short hash", head + "add\t644\t-\t-\t1\t" + kHashA.substr(1) + "\ta\n", "line 4"},
        {"upper-case hash", head + "add\t644\t-\t-\t1\t" + std::string(64, 'A') + "\ta\n",
         "line 4"},
        {"negative size", head + "add\t644\t-\t-\t-1\t" + kHashA + "\ta\n", "line 4"},
        {"mode not octal", head + "add\t9\t-\t-\t1\t" + kHashA + "\ta\n", "line 4"},
        {"keep with an old side", head + "keep\t644\t1\t" + kHashA + "\t1\t" + kHashA + "\ta\n",
         "line 4"},
        {"delete with a new side", head + "delete\t-\t1\t" + kHashA + "\t1\t" + kHashA + "\ta\n",
         "line 4"},
        {"path leading out", head + "add\t644\t-\t-\t1\t" + kHashA + "\t../a\n", "line 4"},
        {"absolute path", head + "add\t644\t-\t-\t1\t" + kHashA + "\t/etc/a\n", "line 4"},
        {"path not in its plain form", head + "add\t644\t-\t-\t1\t" + kHashA + "\t./a\n",
         "line 4"},
        {"path named twice",
         head + "add\t644\t-\t-\t1\t" + kHashA + "\ta\nkeep\t644\t-\t-\t1\t" + kHashA + "\ta\n",
         "line 5 names \"a\" a second time"},
        {"missing field", head + "add\t644\t-\t1\t" + kHashA + "\ta\n", "line 4"},
    };
    // A row passes only if the reader returns nothing and its message contains the expected piece.
    // The error string is new for each row, so a message cannot carry over from the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParseDeltaManifest(c.text, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// An installation of release 1.0, the files of 1.1, and the delta between them. Public, so
// that the cases' arrangements can change them.
class DeltaBuildTest : public ::testing::Test {
  public:
    // Each file stands for one way a release can change: bin/app by its last byte, tool in its
    // mode alone, empty in both bytes and mode, gone.txt by removal, added.bin by arrival, and
    // same.txt not at all. Changing this set shifts the archive listing, the size bound and the
    // patch counts that the tests below expect.
    void SetUp() override {
        WriteText(oldRelease / "bin/app", test::RandomBytes(200 * 1024, 1) + "app 1.0", 0755);
        WriteText(oldRelease / "same.txt", "the same in both");
        WriteText(oldRelease / "gone.txt", "only in 1.0");
        WriteText(oldRelease / "tool", "mode changes", 0644);
        WriteText(oldRelease / "empty", "");
        // The same seed as in the old release gives the same 200 KiB, so the two files differ only
        // in the tail, "app 1.0" against "app 1.1". Random bytes hardly compress, which means a
        // small patch can only come from using the old file.
        WriteText(newRelease / "bin/app", test::RandomBytes(200 * 1024, 1) + "app 1.1", 0755);
        WriteText(newRelease / "same.txt", "the same in both");
        WriteText(newRelease / "tool", "mode changes", 0755);
        WriteText(newRelease / "empty", "now with bytes", 0600);
        WriteText(newRelease / "sub/dir/added.bin", test::RandomBytes(5000, 2));
        // The dot after the quoted folder copies its contents rather than the folder itself, and
        // -a keeps the modes. The copy is taken here, so a file a test later adds to oldRelease
        // has to be written to installed as well.
        ASSERT_EQ(RunCommand("cp -a " + Quote(oldRelease.Path()) + ". " + Quote(installed.Path())),
                  0);
    }

    // Writes the delta's content, lets `change` alter it, and packs it as the publisher does:
    // a stored ZIP.
    std::string MakeDelta(const std::function<void(const std::string&)>& change = {},
                          const std::function<bool(const std::string&)>& whole = {},
                          std::vector<PatchSizes>* sizes = nullptr) {
        std::string error;
        // The checks in this method are EXPECT, not ASSERT, because GoogleTest's ASSERT macros can
        // only be used in functions that return void.
        const auto oldTree = ReadFileTree(oldRelease.Path(), error);
        const auto newTree = ReadFileTree(newRelease.Path(), error);
        EXPECT_TRUE(oldTree && newTree) << error;
        // The writer returns an empty string on success and a reason otherwise. The manifest
        // passed in has only the two versions; its entries come from comparing the two trees.
        EXPECT_EQ(WriteDeltaContent(oldRelease.Path(), *oldTree, newRelease.Path(), *newTree,
                                    {"1.0", "1.1", {}}, content.Path(), whole, sizes),
                  "");
        // The hook runs after the content is written and before it is packed, so what it alters in
        // the content folder ends up in the archive. It may change the installation just as well,
        // since Build has not run yet.
        if (change) change(content.Path());
        return Pack();
    }
    // The manifest lies compressed in the content folder. A test alters it by taking the text from
    // here, editing it and handing it to SetManifest, which compresses it again; plain text
    // written in its place is a fault case of its own.
    std::string Manifest() const {
        return *DecompressText(ReadText(content / kDeltaManifestName), 1 << 20);
    }
    void SetManifest(const std::string& text) {
        WriteText(content / kDeltaManifestName, CompressText(text));
    }
    // The old archive is removed first because zip would otherwise update it and keep entries that
    // are no longer in the content. Changing into the folder makes the entry names relative, -0
    // stores without compressing, and -D leaves out entries for folders.
    std::string Pack() {
        const std::string zip = packed / "from-1.0.zip";
        EXPECT_EQ(RunCommand("rm -f " + Quote(zip) + " && cd " + Quote(content.Path()) +
                             " && zip -q -0 -r -D " + Quote(zip) + " ."),
                  0);
        return zip;
    }
    DeltaBuild Build(const std::string& delta, const std::string& from = "1.0",
                     const std::string& to = "1.1",
                     std::function<std::optional<std::uint64_t>(const std::string&)> freeBytes = {},
                     const KeptFiles& kept = {}) {
        // The ".staging/" entry is the folder no manifest may reach into; the fault case with
        // .staging/journal depends on it. Without a freeBytes function the builder gets an empty
        // one, and only the "no room" case needs a made-up figure.
        return BuildFromDelta(
            delta, {installed.Path(), work.Path(), {{".staging/"}}, freeBytes, kept}, from, to);
    }

    // GoogleTest makes a new fixture for each test, so these folders are fresh per test but not
    // per build. A test that builds twice has to empty content and work itself, or files of the
    // first delta would be packed into the second.
    Scratch oldRelease, newRelease, installed, content, packed, work;
};

TEST_F(DeltaBuildTest, BuildsEveryFileOfTheNewReleaseAndNamesTheDeletedOnes) {
    const std::string delta = MakeDelta();
    const DeltaBuild build = Build(delta);
    ASSERT_TRUE(build.Ok()) << build.Text;
    EXPECT_EQ(TreeListing(build.TreeRoot), TreeListing(newRelease.Path()));
    EXPECT_EQ(build.Deleted, std::vector<std::string>{"gone.txt"});
    EXPECT_EQ(TreeListing(installed.Path()), TreeListing(oldRelease.Path()));  // untouched

    // An unchanged file is the installed one under a second name; one whose mode changes is a
    // copy, so the installed file keeps its mode until the transaction moves the tree in.
    const auto inode = [](const std::filesystem::path& path) {
        // Two names of one file share an inode number, which is how a hard link is told from a
        // copy with equal bytes. Hard links share their mode too, so linking "tool" and then
        // setting 0755 would have changed the installed file.
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_ino;
    };
    EXPECT_EQ(inode(build.TreeRoot + "same.txt"), inode(installed / "same.txt"));
    EXPECT_NE(inode(build.TreeRoot + "tool"), inode(installed / "tool"));

    // Unchanged files travel as manifest lines only, the changed binary as a small patch.
    std::string names;
    // Option -Z1 prints bare names, one per line, and sorting in the C locale gives byte order, so
    // the expected text does not depend on the machine's language settings.
    RunCommand("unzip -Z1 " + Quote(delta) + " | LC_ALL=C sort", &names);
    EXPECT_EQ(names,
              "add/sub/dir/added.bin\ndelta-manifest.zst\npatch/bin/app.zst\npatch/empty.zst\n");
    // The added file alone takes 5000 bytes, as it is stored uncompressed. That leaves under 3000
    // for the manifest, two patches and the ZIP's own records, far less than bin/app would need if
    // its patch did not draw on the old file.
    EXPECT_LT(std::filesystem::file_size(delta), 8000u);
}

TEST_F(DeltaBuildTest, EachFaultIsNamed) {
    const struct {
        const char* name;
        std::function<void(DeltaBuildTest&)> arrange;  // on the installation or the content
        DeltaFault fault;
        std::string text;
        // Rows that stop early get these defaults: the right installed version and unlimited room.
        // Since the values are filled in by position, the "no room" row has to repeat "1.0" to
        // reach the free bytes after it.
        std::string from = "1.0";
        std::uint64_t free = UINT64_MAX;
    } cases[] = {
        {"a patched file changed by hand",
         [](DeltaBuildTest& t) { WriteText(t.installed / "bin/app", "mine", 0755); },
         DeltaFault::OldFile, "bin/app is not the file the delta starts from"},
        {"a kept file changed by hand",
         [](DeltaBuildTest& t) { WriteText(t.installed / "same.txt", "the same in bath"); },
         DeltaFault::OldFile, "same.txt is not the file the delta keeps"},
        {"a patched file missing",
         [](DeltaBuildTest& t) { ::unlink((t.installed / "bin/app").c_str()); },
         DeltaFault::OldFile, "cannot read"},
        {"a damaged patch",
         [](DeltaBuildTest& t) {
             // Opening for both reading and writing keeps the existing bytes, where a plain output
             // stream would empty the file. Six bytes from offset 12 are overwritten and the
             // length stays the same, so this differs from the cut patch below.
             std::fstream patch(t.content / "patch/bin/app.zst",
                                std::ios::in | std::ios::out | std::ios::binary);
             patch.seekp(12);
             patch << "damage";
         },
         DeltaFault::Decoding, "bin/app.zst"},
        {"a patch of an unknown kind",
         [](DeltaBuildTest& t) { WriteText(t.content / "patch/bin/app.zst", "PK\3\4 not a patch"); },
         DeltaFault::Decoding, "bin/app.zst is a patch of an unknown kind"},
        {"a cut patch",
         [](DeltaBuildTest& t) {
             // The first 20 bytes stay as they were, so the start of the patch is intact and only
             // its remainder is gone.
             std::filesystem::resize_file(t.content / "patch/bin/app.zst", 20);
         },
         DeltaFault::Decoding, "bin/app.zst"},
        {"a new hash that is not the patch's",
         [](DeltaBuildTest& t) {
             std::string manifest = t.Manifest();
             // The new file's digest is swapped for another of the same 64-digit form, so the
             // manifest still parses and the patch still decodes. The mismatch can then only show
             // when the built file is compared with the manifest.
             const auto newHash = FileDigestOf(t.newRelease / "bin/app")->Sha256;
             manifest.replace(manifest.find(newHash), 64, kHashA);
             t.SetManifest(manifest);
         },
         DeltaFault::NewFile, "bin/app is not the file the release holds"},
        {"an added file not the manifest's",
         [](DeltaBuildTest& t) { WriteText(t.content / "add/sub/dir/added.bin", "other"); },
         DeltaFault::NewFile, "added file sub/dir/added.bin"},
        {"no manifest",
         [](DeltaBuildTest& t) { ::unlink((t.content / kDeltaManifestName).c_str()); },
         DeltaFault::Archive, "holds no readable manifest"},
        {"a manifest that does not decompress",
         [](DeltaBuildTest& t) { WriteText(t.content / kDeltaManifestName, "renew-warden-delta 1\n"); },
         DeltaFault::Archive, "holds no readable manifest"},
        {"a damaged manifest",
         [](DeltaBuildTest& t) { t.SetManifest(t.Manifest() + "rename a b\n"); },
         DeltaFault::Manifest, "is not an entry"},
        {"a path into the staging folder",
         [](DeltaBuildTest& t) {
             // A complete delete entry: only the old side is filled, and the path is relative and
             // in plain form. It is refused solely because it lies under the ".staging/" prefix
             // that Build passes.
             t.SetManifest(t.Manifest() + "delete\t-\t1\t" + kHashA + "\t-\t-\t.staging/journal\n");
         },
         DeltaFault::Manifest, "names .staging/journal"},
        {"another installed version", [](DeltaBuildTest&) {}, DeltaFault::Manifest,
         "leads from 1.0 to 1.1, not from 0.9 to 1.1", "0.9"},
        {"no room", [](DeltaBuildTest&) {}, DeltaFault::Room, "not enough room", "1.0", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have damaged the installation and the content, and its build may
        // have left files in work, so all three are emptied and the installation is copied again.
        // The asterisks stand outside the quotes so that the shell expands them.
        ASSERT_EQ(RunCommand("rm -rf " + Quote(content.Path()) + "* " + Quote(work.Path()) + "* " +
                             Quote(installed.Path()) + "* && cp -a " + Quote(oldRelease.Path()) +
                             ". " + Quote(installed.Path())),
                  0);
        // Passing the arrangement as the hook gives both kinds of row the right moment: the
        // content is there to be damaged but not packed yet, and the installation changes before
        // it is read.
        const std::string delta = MakeDelta([&](const std::string&) { c.arrange(*this); });
        const DeltaBuild build =
            Build(delta, c.from, "1.1", [&](const std::string&) { return c.free; });
        EXPECT_EQ(build.Fault, c.fault);
        EXPECT_NE(build.Text.find(c.text), std::string::npos) << build.Text;
    }
}

// An executable whose addresses shift travels as a suffix-array patch, far smaller than
// zstd's, and is built like any other; a damaged one fails the delta like any other.
TEST_F(DeltaBuildTest, AnExecutableTravelsAsTheSmallerSuffixArrayPatch) {
    WriteText(oldRelease / "bin/engine", test::ExecutableLike(30000, 1), 0755);
    // SetUp copied the old release before this file existed, so the installation needs the same
    // bytes written separately; otherwise the patch would have no old file to start from.
    WriteText(installed / "bin/engine", test::ExecutableLike(30000, 1), 0755);
    WriteText(newRelease / "bin/engine", test::ExecutableLike(30000, 2), 0755);
    std::vector<PatchSizes> sizes;
    const std::string delta = MakeDelta({}, {}, &sizes);
    // Only patched files are reported. The kept, added and deleted ones, and "tool" with its
    // change of mode, have no entry, and the indexes below rely on the path order.
    ASSERT_EQ(sizes.size(), 3u);  // bin/app, bin/engine, empty: in path order
    EXPECT_EQ(sizes[1].Path, "bin/engine");
    EXPECT_EQ(sizes[1].Chosen, PatchKind::SuffixArray);
    EXPECT_LT(2 * sizes[1].SuffixArraySize, sizes[1].PrefixSize);
    // The file is named .zst whichever kind was chosen, so the reader has to tell the kinds apart
    // by these leading bytes.
    EXPECT_EQ(ReadText(content / "patch/bin/engine.zst").substr(0, 4), "RWsa");
    EXPECT_EQ(sizes[0].Chosen, PatchKind::ZstdPrefix);  // an appended tail: zstd's is smaller

    const DeltaBuild build = Build(delta);
    ASSERT_TRUE(build.Ok()) << build.Text;
    EXPECT_EQ(TreeListing(build.TreeRoot), TreeListing(newRelease.Path()));

    RunCommand("rm -rf " + Quote(work.Path()) + "* " + Quote(content.Path()) + "*");
    const DeltaBuild cut = Build(MakeDelta([](const std::string& folder) {
        // The first 100 bytes still hold the start of the patch with its stream lengths, but those
        // now add up to more than the file. The expected message shows that the lengths are
        // checked against the file's size.
        std::filesystem::resize_file(folder + "patch/bin/engine.zst", 100);
    }));
    EXPECT_EQ(cut.Fault, DeltaFault::Decoding);
    EXPECT_NE(cut.Text.find("bin/engine.zst declares streams longer than itself"), std::string::npos)
        << cut.Text;
}

// The changed files are patched on several workers; the delta's bytes are those of one.
TEST_F(DeltaBuildTest, ManyWorkersWriteTheSameDeltaAsOne) {
    // Part i grows from 3000 to 3000 + i bytes, so part 1 ends at 3001 and part 12 at 3012. Each
    // needs its own patch, giving the workers enough pieces to finish out of order.
    for (unsigned i = 1; i <= 12; ++i) {  // each grows by a few bytes
        WriteText(oldRelease / ("lib/part" + std::to_string(i)), test::RandomBytes(3000, i));
        WriteText(newRelease / ("lib/part" + std::to_string(i)), test::RandomBytes(3000 + i, i));
    }
    std::string error;
    const auto oldTree = ReadFileTree(oldRelease.Path(), error);
    const auto newTree = ReadFileTree(newRelease.Path(), error);
    ASSERT_TRUE(oldTree && newTree) << error;
    Scratch one, many;
    std::vector<PatchSizes> oneSizes, manySizes;
    // The last argument is the number of workers, 1 here and 6 below; everything else is equal
    // except the output folder, so any difference comes from the sharing of work.
    ASSERT_EQ(WriteDeltaContent(oldRelease.Path(), *oldTree, newRelease.Path(), *newTree,
                                {"1.0", "1.1", {}}, one.Path(), {}, &oneSizes, 1),
              "");
    ASSERT_EQ(WriteDeltaContent(oldRelease.Path(), *oldTree, newRelease.Path(), *newTree,
                                {"1.0", "1.1", {}}, many.Path(), {}, &manySizes, 6),
              "");
    EXPECT_EQ(TreeListing(many.Path()), TreeListing(one.Path()));
    // Twelve parts plus bin/app and "empty" from SetUp. The loop then compares position by
    // position, so the sizes must be reported in a fixed order and not as the workers finish.
    ASSERT_EQ(manySizes.size(), 14u);
    for (std::size_t i = 0; i < manySizes.size(); ++i) {
        EXPECT_EQ(manySizes[i].Path, oneSizes[i].Path);
        EXPECT_EQ(manySizes[i].PrefixSize, oneSizes[i].PrefixSize);
    }
}

// A file over 128 MiB needs a decoder window over the default limit. The files are sparse,
// and the zstd tool makes the patch at its fastest level, so the case stays quick.
TEST_F(DeltaBuildTest, PatchesAFileOverTheDefaultWindow) {
    constexpr off_t kSize = 136 * 1024 * 1024;
    // Only the first four bytes and the tail are written; the hole between them reads as zeros and
    // takes almost no disk space. The tail ends exactly at kSize: 4096 random bytes plus a
    // 7-letter ending start at kSize - 4103.
    const auto sparse = [&](const std::string& path, const std::string& tail) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - off_t(tail.size())),
                  ssize_t(tail.size()));
        ::close(fd);
    };
    // The patch is made between these two, while the installation gets its own copy of the old
    // bytes, as a user's machine would have.
    Scratch oldBig, newBig;
    sparse(oldBig / "big.bin", test::RandomBytes(4096, 3) + "old end");
    sparse(newBig / "big.bin", test::RandomBytes(4096, 3) + "new end");
    sparse(installed / "big.bin", test::RandomBytes(4096, 3) + "old end");
    // The --long=31 option allows the tool a window of up to 2 GiB, so it can refer to old data
    // across the whole 136 MiB. The decoder must then accept a window above zstd's default limit
    // of 128 MiB.
    ASSERT_EQ(RunCommand("mkdir -p " + Quote(content / "patch") + " && zstd -q -1 --long=31 " +
                         "--patch-from=" + Quote(oldBig / "big.bin") + " " +
                         Quote(newBig / "big.bin") + " -o " +
                         Quote(content / "patch/big.bin.zst") + " 2>&1"),
              0);
    const auto oldDigest = FileDigestOf(oldBig / "big.bin");
    const auto newDigest = FileDigestOf(newBig / "big.bin");
    // The publisher's writer is not used here, so the manifest is made by hand from the real sizes
    // and digests. It names big.bin alone; the other installed files are no part of this delta.
    SetManifest(DeltaManifestText({"1.0",
                                 "1.1",
                                 {{DeltaAction::Patch, "big.bin", 0644, oldDigest->Size,
                                   oldDigest->Sha256, newDigest->Size, newDigest->Sha256}}}));
    const DeltaBuild build = Build(Pack());
    ASSERT_TRUE(build.Ok()) << build.Text;
    EXPECT_EQ(FileDigestOf(build.TreeRoot + "big.bin"), newDigest);
}

// The user's files: the publisher who marks them ships them whole, so the installed copies
// are never checked; one who did not still gets the delta, the installed copy left as it is.
TEST_F(DeltaBuildTest, TheUsersFilesNeverMakeTheDeltaFail) {
    WriteText(installed / "same.txt", "edited by the user");
    const auto isUsers = [](const std::string& path) { return path == "same.txt"; };
    // Although same.txt is equal in both releases, the predicate has it shipped under add/. The
    // build therefore takes it from the archive, never needs the edited copy, and reports nothing
    // as kept.
    const DeltaBuild whole = Build(MakeDelta({}, isUsers), "1.0", "1.1", {}, {{"same.txt"}, {}});
    ASSERT_TRUE(whole.Ok()) << whole.Text;
    EXPECT_EQ(ReadText(whole.TreeRoot + "same.txt"), "the same in both");
    EXPECT_TRUE(whole.KeptAsIs.empty());
    std::string names;
    RunCommand("unzip -Z1 " + Quote(packed / "from-1.0.zip") + " | LC_ALL=C sort", &names);
    EXPECT_NE(names.find("add/same.txt\n"), std::string::npos) << names;

    // Not shipped whole: "empty" is patched from a copy the user changed.
    RunCommand("rm -rf " + Quote(work.Path()) + "* " + Quote(content.Path()) + "*");
    WriteText(installed / "empty", "edited too");
    // The delta itself is an ordinary one: it keeps same.txt and patches "empty", and both
    // installed copies are wrong for that. Named in the second list, they are left out of the
    // built tree, so moving that tree in cannot overwrite them. The result lists them in path
    // order, not in the order given.
    const DeltaBuild asIs = Build(MakeDelta(), "1.0", "1.1", {}, {{}, {"same.txt", "empty"}});
    ASSERT_TRUE(asIs.Ok()) << asIs.Text;
    EXPECT_EQ(asIs.KeptAsIs, (std::vector<std::string>{"empty", "same.txt"}));
    EXPECT_FALSE(Exists(asIs.TreeRoot + "same.txt"));
    EXPECT_FALSE(Exists(asIs.TreeRoot + "empty"));
    // Without them kept, the same installation fails the delta.
    RunCommand("rm -rf " + Quote(work.Path()) + "* " + Quote(content.Path()) + "*");
    EXPECT_EQ(Build(MakeDelta()).Fault, DeltaFault::OldFile);
}

}  // namespace
