// The installation of a release: archives made by zip (and by python's zipfile where a test
// needs an odd entry), signed by the real minisign, installed over a generated tree.

#include "installation/ReleaseInstallation.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "ReleaseFixtures.h"
#include "installation/InstalledFiles.h"

namespace {

using test::MinisignKey;
using test::Quote;
using test::RunCommand;
using test::TreeListing;

// Ends with a slash because it is appended straight to the installation folder, and archive names
// are appended straight to the result. One refusal test spells the same folder out inside an entry
// name, so the two must change together.
constexpr const char* kStaging = ".renew-warden-staging/";

// One file to be packed. Tests that give only the content get mode 0644. The mode reaches the
// archive because the file is first written to disk with it and zip records the permission bits it
// finds there.
struct ZipEntry {
    std::string content;
    unsigned mode = 0644;
};
using Files = std::map<std::string, ZipEntry>;

// Each test gets a generated installation with a staging folder inside it, and one signing key
// serves the whole suite. A test first puts signed archives into the staging folder with Release
// or PythonRelease, then takes a listing of the tree, calls InstallRelease with the archive names,
// and compares the tree with that listing or with the expected contents. The listing comes after
// the archives, since those lie within the installation too.
class Install : public testing::Test {
  protected:
    // GoogleTest runs this once before the first fixture is constructed, so the constructor can
    // already ask for the public key. The suite owns the key and deletes it after the last test.
    static void SetUpTestSuite() { publisher_ = new MinisignKey; }
    static void TearDownTestSuite() { delete publisher_; }

    // Members are constructed before this body runs, so exe_ exists by the time its path is used.
    Install() { Prepare(exe_.PathWithSlash()); }

    // The folder must end with a slash, as the staging name is joined to it without one. A second
    // call points place_ at another installation and sets it from just these three values, so Own
    // and Kept have to be filled in after the call, not before. The tree in exe_ stays where it
    // is, but the helpers then write to the new staging folder.
    void Prepare(const std::string& exeDir) {
        test::MakeInstallationTree(exeDir);
        place_ = {exeDir, exeDir + kStaging, publisher_->PublicKey()};
        ::mkdir(place_.StagingFolder.c_str(), 0700);
    }

    // An archive made by zip from the files, in the staging folder, signed by the publisher.
    void Release(const std::string& name, const Files& files) {
        // The files are laid out in a folder of their own and zip runs from inside it, so entry
        // names are relative to it, as in "lib/libx.so". The folder disappears with this variable,
        // after the archive has been written.
        TempDir source;
        for (const auto& [path, spec] : files) WriteFile(source / path, spec.content, spec.mode);
        std::string output;
        // zip adds to an archive that already exists instead of starting afresh, so a test that
        // reuses a name must delete the old archive first. A failed ASSERT leaves only this
        // helper: the archive then stays unsigned and the calling test goes on.
        ASSERT_EQ(RunCommand("cd " + Quote(source.Path()) + " && zip -q -r -X " +
                                 Quote(place_.StagingFolder + name) + " .",
                             &output),
                  0)
            << output;
        // Signing comes last because the signature covers the finished bytes. A test that changes
        // the archive afterwards must sign it again if it wants to get past the signature check.
        publisher_->Sign(place_.StagingFolder + name);
    }

    // An archive written by python's zipfile: entries (name, data, method), made as on
    // Windows (no Unix mode), signed by the publisher.
    void PythonRelease(const std::string& name, const std::string& entries) {
        // The entries text is pasted in as Python source, a list of tuples, and may name zipfile
        // constants because the script imports that module. Names are written as given, so
        // "../evil.txt" or an absolute path gets into the archive, which packing a real folder
        // with zip would not produce. Mode 'w' starts a new archive each time, so the same name
        // can be reused without deleting it.
        const std::string script =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "for n, d, m in " +
            entries +
            ":\n"
            "    i = zipfile.ZipInfo(n, (2024, 1, 2, 3, 4, 6))\n"
            "    i.create_system = 0\n"
            "    i.compress_type = m\n"
            "    z.writestr(i, d)\n"
            "z.close()\n";
        // The script lies in the scratch folder, outside the installation, so it cannot show up in
        // a listing of the tree.
        WriteFile(scratch_ / "make.py", script);
        std::string output;
        ASSERT_EQ(RunCommand("python3 " + Quote(scratch_ / "make.py") + " " +
                                 Quote(place_.StagingFolder + name),
                             &output),
                  0)
            << output;
        publisher_->Sign(place_.StagingFolder + name);
    }

    // The staging folder holds nothing but what the download put there.
    void ExpectNoWorkFolders() {
        // Leftovers are recognised by the beginnings of their names, hyphen included. An archive
        // called "release.zip" therefore passes, while one called "release-1.zip" would be taken
        // for a work folder. The -A option makes ls show names that begin with a dot as well.
        std::string listing;
        RunCommand("ls -A " + Quote(place_.StagingFolder), &listing);
        EXPECT_EQ(listing.find("release-"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("replaced-"), std::string::npos) << listing;
    }

    // Shared by all tests of the suite and null outside the time between its set-up and tear-down.
    static MinisignKey* publisher_;
    TempDir exe_;
    TempDir scratch_;
    // Tests may fill in Own and Kept here, since each test has its own fixture object. A test that
    // runs several cases with different settings works on a copy.
    InstallPlace place_;
};

MinisignKey* Install::publisher_ = nullptr;

// The three archives are given in one call and their order matters. shared.txt is in the first and
// the second, so the second one's text must remain. The third brings a script without a Unix mode,
// which must take the place of an executable one and still be executable.
TEST_F(Install, ReplacesAddsAndKeepsModesWithTheLaterArchiveWinning) {
    Release("first.zip", {{"app.bin", {"#!/bin/sh\necho new\n", 0755}},
                          {"settings.cfg", {"new settings\n", 0644}},
                          {"shared.txt", {"from the first\n"}},
                          {"newdir/sub/file.txt", {"new folder\n"}}});
    Release("second.zip",
            {{"shared.txt", {"from the second\n"}}, {"lib/libx.so", {"new library", 0755}}});
    // Made as on Windows: no mode of its own, so the replaced script stays runnable.
    PythonRelease("third.zip",
                  "[('tools/run.sh', b'#!/bin/sh\\nexit 1\\n', zipfile.ZIP_DEFLATED)]");
    // Read before the installation, as the reference for a file that none of the archives holds.
    const std::string untouched = ReadFile(exe_ / "data/noise.bin");

    ArchiveJobState monitor;
    const StepOutcome outcome =
        InstallRelease({"first.zip", "second.zip", "third.zip"}, place_, monitor);
    ASSERT_EQ(outcome.Status, StepStatus::Done) << outcome.ErrorText;
    EXPECT_FALSE(monitor.StopRequested());
    // After a success the monitor still names the last archive of the list, and its progress
    // stands at the full 100.
    EXPECT_EQ(monitor.CurrentItem, "third.zip");
    EXPECT_EQ(monitor.LastProgress, 100.0);

    EXPECT_EQ(ReadFile(exe_ / "app.bin"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(ModeOf(exe_ / "app.bin"), 0755u);
    EXPECT_EQ(ReadFile(exe_ / "settings.cfg"), "new settings\n");  // was read-only
    EXPECT_EQ(ModeOf(exe_ / "settings.cfg"), 0644u);
    EXPECT_EQ(ReadFile(exe_ / "shared.txt"), "from the second\n");
    EXPECT_EQ(ReadFile(exe_ / "newdir/sub/file.txt"), "new folder\n");
    EXPECT_EQ(ReadFile(exe_ / "lib/libx.so"), "new library");
    EXPECT_EQ(ModeOf(exe_ / "lib/libx.so"), 0755u);
    EXPECT_EQ(ReadFile(exe_ / "tools/run.sh"), "#!/bin/sh\nexit 1\n");
    // Only the owner's execute bit is required, because the archive gives no mode to compare with.
    // The files packed by zip above are checked for their exact mode.
    EXPECT_NE(ModeOf(exe_ / "tools/run.sh") & 0100, 0u);
    EXPECT_EQ(ReadFile(exe_ / "data/noise.bin"), untouched);
    EXPECT_EQ(ReadFile(exe_ / ".hidden"), "hidden file\n");
    ExpectNoWorkFolders();
}

// Having nothing to install counts as success, not as a failure.
TEST_F(Install, AnEmptyListChangesNothing) {
    const std::string before = TreeListing(exe_.Path());
    ArchiveJobState monitor;
    EXPECT_EQ(InstallRelease({}, place_, monitor).Status, StepStatus::Done);
    EXPECT_EQ(TreeListing(exe_.Path()), before);
}

// Each case builds two good archives, spoils one thing, and expects the whole call to fail. In
// most cases the second archive is the bad one while the first is fine, so an installer that
// checked and extracted one archive at a time would already have replaced app.bin.
TEST_F(Install, AnArchiveThatFailsItsCheckStopsEverythingBeforeAnyExtraction) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything. What they need,
        // the place and the foreign key, is passed to them.
        void (*spoil)(InstallPlace& place, const MinisignKey& other);
        const char* expected;
    };
    const Case cases[] = {
        {"flipped byte in the second archive",
         [](InstallPlace& p, const MinisignKey&) {
             std::string bytes = ReadFile(p.StagingFolder + "second.zip");
             // One flipped bit is enough, wherever it lies, because the signature covers the whole
             // archive. The length stays the same, so only the content can give the change away.
             bytes[40] ^= 0x01;
             WriteFile(p.StagingFolder + "second.zip", bytes);
         },
         "The signature of \"second.zip\" does not match"},
        {"missing signature",
         [](InstallPlace& p, const MinisignKey&) {
             std::remove((p.StagingFolder + "second.zip.minisig").c_str());
         },
         "\"second.zip\" has no usable signature"},
        {"signed by another key",
         [](InstallPlace& p, const MinisignKey& other) {
             other.Sign(p.StagingFolder + "second.zip");
         },
         "\"second.zip\" is signed with a key this installation does not trust"},
        {"no key configured", [](InstallPlace& p, const MinisignKey&) { p.PublisherKeys = ""; },
         "Cannot check \"first.zip\": the updater has no publisher key configured"},
        {"archive missing",
         [](InstallPlace& p, const MinisignKey&) {
             std::remove((p.StagingFolder + "second.zip").c_str());
         },
         "\"second.zip\" cannot be read (No such file or directory)"},
        {"entry leading out of the staging folder", [](InstallPlace&, const MinisignKey&) {},
         "The release file \"../first.zip\" leads outside the staging folder"},
    };
    // A second key pair whose public half is not in PublisherKeys. Its signatures are well formed,
    // so the refusal must come from the key and not from a broken signature.
    const MinisignKey other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Release("first.zip", {{"app.bin", {"new", 0755}}});
        Release("second.zip", {{"lib/libx.so", {"new"}}});
        // The copy keeps the case that empties PublisherKeys from affecting later ones. The copied
        // path still leads to the same staging folder, so damage to files there is real and is
        // cleared at the end of each round.
        InstallPlace place = place_;
        c.spoil(place, other);
        // Taken after the spoiling, so a difference later on can come only from InstallRelease.
        const std::string before = TreeListing(exe_.Path());
        // The case whose name begins with "entry" installs a different list, and that beginning is
        // what selects it. Renaming the case, or giving another one such a name, changes what is
        // tested.
        const std::vector<std::string> files =
            std::string(c.name).starts_with("entry")
                ? std::vector<std::string>{"../first.zip"}
                : std::vector<std::string>{"first.zip", "second.zip"};
        ArchiveJobState monitor;
        const StepOutcome outcome = InstallRelease(files, place, monitor);
        EXPECT_EQ(outcome.Status, StepStatus::Failed);
        EXPECT_NE(outcome.ErrorText.find(c.expected), std::string::npos) << outcome.ErrorText;
        // The monitor must carry the same text as the returned outcome, so whoever watches the job
        // and whoever called it read one message.
        EXPECT_EQ(monitor.LastFailure, outcome.ErrorText);
        EXPECT_EQ(TreeListing(exe_.Path()), before);
        EXPECT_EQ(monitor.LastProgress, 0.0);  // no extraction began
        // Without this the next round's zip would update the archive just spoiled instead of
        // making a new one. In the case that deleted the second archive there is nothing left to
        // remove, and the result is ignored.
        std::remove((place_.StagingFolder + "first.zip").c_str());
        std::remove((place_.StagingFolder + "second.zip").c_str());
    }
}

TEST_F(Install, AFailedMoveInTheMiddlePutsEverythingBack) {
    // "zz" is a folder with files in the installation and a file in the release; the moves
    // go in name order, so several files and a new folder are in place when it fails.
    WriteFile(exe_ / "zz/keep.txt", "a folder the release cannot replace");
    // Sorted by name these are app.bin, lib/libx.so, m/new.txt, settings.cfg and zz. Four files
    // are thus in place when the fifth fails, and undoing them must also take away the new folder
    // "m".
    Release("release.zip", {{"app.bin", {"new app", 0755}},
                            {"settings.cfg", {"new settings"}},
                            {"m/new.txt", {"new folder"}},
                            {"lib/libx.so", {"new library"}},
                            {"zz", {"a file"}}});
    const std::string before = TreeListing(exe_.Path());

    ArchiveJobState monitor;
    const StepOutcome outcome = InstallRelease({"release.zip"}, place_, monitor);
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    EXPECT_EQ(outcome.ErrorText, "Cannot install \"zz\": a folder of that name is in the way");
    ExpectNoWorkFolders();
    EXPECT_EQ(TreeListing(exe_.Path()), before);
}

// The archives are properly signed, so these refusals come from looking at the entries and not
// from the signature check. The whole message is compared, since it has to name both the entry and
// the archive. Where good.txt comes first, it shows that an acceptable entry ahead of the bad one
// is not installed either.
TEST_F(Install, EntriesTheEngineRefusesFailTheReleaseNamingThem) {
    struct Case {
        const char* name;
        std::string entries;
        std::string expected;
    };
    const Case cases[] = {
        {"name leading outside",
         "[('good.txt', b'x', zipfile.ZIP_STORED), ('../evil.txt', b'x', zipfile.ZIP_STORED)]",
         "The entry \"../evil.txt\" of \"odd.zip\" leads outside the installation folder"},
        {"absolute name", "[('/tmp/evil.txt', b'x', zipfile.ZIP_STORED)]",
         "The entry \"/tmp/evil.txt\" of \"odd.zip\" leads outside the installation folder"},
        {"name into the staging folder",
         "[('.renew-warden-staging/first.zip', b'x', zipfile.ZIP_STORED)]",
         "The entry \".renew-warden-staging/first.zip\" of \"odd.zip\" leads into the staging "
         "folder"},
        {"the updater's lock",
         "[('good.txt', b'x', zipfile.ZIP_STORED), ('.renew-warden.lock', b'x', "
         "zipfile.ZIP_STORED)]",
         "The entry \".renew-warden.lock\" of \"odd.zip\" would replace the updater's own "
         "\".renew-warden.lock\"; a release may not hold it"},
        {"the updater's settings in other capitals",
         "[('RENEW_WARDEN.INI', b'x', zipfile.ZIP_STORED)]",
         "The entry \"RENEW_WARDEN.INI\" of \"odd.zip\" would replace the updater's own "
         "\"Renew_Warden.ini\"; a release may not hold it"},
        {"a file in the backup folder",
         "[('.renew-warden-backups/Demo_1.0_save.zip', b'x', zipfile.ZIP_STORED)]",
         "The entry \".renew-warden-backups/Demo_1.0_save.zip\" of \"odd.zip\" would replace "
         "the updater's own \".renew-warden-backups/\"; a release may not hold it"},
        {"the list of installed files", "[('.renew-warden-files', b'x', zipfile.ZIP_STORED)]",
         "The entry \".renew-warden-files\" of \"odd.zip\" would replace the updater's own "
         "\".renew-warden-files\"; a release may not hold it"},
        {"unsupported method",
         "[('good.txt', b'x', zipfile.ZIP_STORED), ('packed.txt', b'y' * 1000, "
         "zipfile.ZIP_BZIP2)]",
         "Cannot extract \"packed.txt\" from \"odd.zip\": Invalid size or check sum of file or "
         "unsupported compression format - Native error: 00008"},
    };
    // A name ending in a slash covers what lies inside that folder, as the backup case shows, and
    // names match whatever their capitals, as RENEW_WARDEN.INI shows. ".renew-warden-files" is not
    // in this list and yet must be refused, so InstallRelease guards that name by itself.
    place_.Own = {{"Renew_Warden", "Renew_Warden.ini", "Renew_Warden.log", ".renew-warden.lock",
                   ".renew-warden-backups/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so nothing of the previous case's entries is left in it.
        PythonRelease("odd.zip", c.entries);
        const std::string before = TreeListing(exe_.Path());
        ArchiveJobState monitor;
        const StepOutcome outcome = InstallRelease({"odd.zip"}, place_, monitor);
        EXPECT_EQ(outcome.Status, StepStatus::Failed);
        EXPECT_EQ(outcome.ErrorText, c.expected);
        EXPECT_EQ(TreeListing(exe_.Path()), before);
        EXPECT_FALSE(Exists(exe_ / "good.txt"));
        EXPECT_FALSE(Exists(scratch_ / "evil.txt"));
    }
}

TEST_F(Install, ADamagedEntryOrArchiveFailsWithTheEnginesMessage) {
    // The stored data of the one entry is changed after zip wrote it, then signed: the
    // publisher signed a broken archive, which the CRC check must still catch.
    Release("crc.zip", {{"data.txt", {test::RandomBytes(2000, 9)}}});
    std::string bytes = ReadFile(place_.StagingFolder + "crc.zip");
    // The first match is the name in the entry's local header. That header has 30 bytes before the
    // name, so for the first entry the name is at 30, its data begins at 38 and the changed byte
    // is at 138. This needs data that follows the name directly, which -X provides by leaving out
    // extra fields, and random content, which zip cannot shrink.
    const std::size_t at = bytes.find("data.txt") + 8 + 100;  // inside the entry's data
    bytes[at] ^= 0x20;
    WriteFile(place_.StagingFolder + "crc.zip", bytes);
    // The new signature matches the damaged bytes. Without it the call would stop at the signature
    // check and the CRC would not be tested. The garbage archive is signed for the same reason.
    publisher_->Sign(place_.StagingFolder + "crc.zip");
    WriteFile(place_.StagingFolder + "garbage.zip", "this is no archive at all");
    publisher_->Sign(place_.StagingFolder + "garbage.zip");

    const std::pair<const char*, const char*> cases[] = {
        {"crc.zip", "Cannot extract \"data.txt\" from \"crc.zip\": Invalid size or check sum"},
        {"garbage.zip", "Cannot open \"garbage.zip\": Invalid archive file. - Native error: 00035"},
    };
    for (const auto& [archive, expected] : cases) {
        SCOPED_TRACE(archive);
        const std::string before = TreeListing(exe_.Path());
        ArchiveJobState monitor;
        const StepOutcome outcome = InstallRelease({archive}, place_, monitor);
        EXPECT_EQ(outcome.Status, StepStatus::Failed);
        EXPECT_NE(outcome.ErrorText.find(expected), std::string::npos) << outcome.ErrorText;
        EXPECT_EQ(TreeListing(exe_.Path()), before);
        ExpectNoWorkFolders();
    }
}

// The installation lies on a small disk of its own, so the shortage is real. The check has to come
// before extraction: the tree must be unchanged, not merely put back.
TEST_F(Install, TooLittleRoomFailsBeforeAnythingIsWrittenAndLeavesTheTree) {
    test::SmallDisk disk(1024 * 1024);
    // Mounting needs rights that an ordinary test run may lack, so the test is then skipped
    // instead of failing.
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    Prepare(disk.Path());
    // The sizes are chosen to miss narrowly. The disk has 1,048,576 bytes, the tree's noise.bin
    // takes 200,000, and random data does not compress, so the archive takes a little over
    // 460,800. At most 387,776 bytes remain, too few to extract huge.bin's 460,800, though the
    // archive itself still fits.
    Release("big.zip",
            {{"app.bin", {"new app", 0755}}, {"huge.bin", {test::RandomBytes(450 * 1024, 3)}}});
    const std::string before = TreeListing(disk.Path());

    ArchiveJobState monitor;
    const StepOutcome outcome = InstallRelease({"big.zip"}, place_, monitor);
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    EXPECT_TRUE(outcome.ErrorText.starts_with("Not enough room to install the release in \"" +
                                              place_.StagingFolder + "\": "))
        << outcome.ErrorText;
    // The amounts depend on the file system, so only the words around them are checked.
    EXPECT_NE(outcome.ErrorText.find(" bytes needed, "), std::string::npos) << outcome.ErrorText;
    EXPECT_EQ(TreeListing(disk.Path()), before);
}

TEST_F(Install, TheUsersFilesStayAndADifferingReleaseCopyGoesBesideThem) {
    WriteFile(exe_ / "app.conf", "edited by the user\n");
    WriteFile(exe_ / "data/same.db", "same\n");
    Release("release.zip", {{"app.bin", {"new app", 0755}},
                            {"app.conf", {"the release's settings\n"}},
                            {"data/same.db", {"same\n"}},
                            {"data/fresh.db", {"fresh\n"}}});
    // A plain name and a pattern, which between them meet three situations: app.conf differs from
    // the release's copy, data/same.db equals it, and data/fresh.db is not there yet. Only the
    // first leads to a ".new" file and a note.
    place_.Kept = {{"app.conf"}, {"data/*.db"}};
    std::string error;
    // This form of InstallRelease works within a transaction the caller has opened, and the caller
    // must commit it. The plan is empty because no version setting is to be changed here.
    auto transaction = TInstallTransaction::Begin({place_.ExeDir, place_.StagingFolder, true, {}},
                                                  TransactionPlan{}, error);
    ASSERT_TRUE(transaction) << error;
    ArchiveJobState monitor;
    std::vector<std::string> notes;
    const StepOutcome outcome =
        InstallRelease({"release.zip"}, place_, *transaction, monitor, &notes);
    ASSERT_EQ(outcome.Status, StepStatus::Done) << outcome.ErrorText;
    // Must come before the files are looked at, as the installation is final only once the commit
    // has succeeded.
    ASSERT_TRUE(transaction->Commit().Ok());

    EXPECT_EQ(ReadFile(exe_ / "app.bin"), "new app");
    EXPECT_EQ(ReadFile(exe_ / "app.conf"), "edited by the user\n");
    EXPECT_EQ(ReadFile(exe_ / "app.conf.new"), "the release's settings\n");
    EXPECT_EQ(ReadFile(exe_ / "data/same.db"), "same\n");
    EXPECT_FALSE(Exists(exe_ / "data/same.db.new"));         // the same bytes need no copy
    EXPECT_EQ(ReadFile(exe_ / "data/fresh.db"), "fresh\n");  // missing, so installed
    EXPECT_EQ(
        notes,
        (std::vector<std::string>{"Kept app.conf as it is; the release's copy is app.conf.new"}));
    // The user's files are no part of what the release brought, so none will ever be removed.
    EXPECT_EQ(ReadFile(exe_ / kInstalledListName), "renew-warden-files 1\napp.bin\n");
    ExpectNoWorkFolders();
}

// The list written by one release decides what the next may remove. A file goes if it is on the
// list and not in the new release; files that were not listed stay, even in a folder that loses
// others.
TEST_F(Install, AReleaseRemovesWhatTheLastOneBroughtAndNoLongerHolds) {
    Release("first.zip", {{"app.bin", {"1", 0755}},
                          {"old/only.txt", {"1"}},
                          {"old/deep/gone.txt", {"1"}},
                          {"plugins/a/a.so", {"1"}},
                          {"stays.txt", {"1"}}});
    ArchiveJobState monitor;
    ASSERT_EQ(InstallRelease({"first.zip"}, place_, monitor).Status, StepStatus::Done);
    EXPECT_EQ(ReadFile(exe_ / kInstalledListName),
              "renew-warden-files 1\napp.bin\nold/deep/gone.txt\nold/only.txt\n"
              "plugins/a/a.so\nstays.txt\n");
    WriteFile(exe_ / "old/mine.txt", "the user's own file");

    // A release that fails after the removals brings every removed file back, the list too.
    WriteFile(exe_ / "zz/in-the-way.txt", "a folder the release cannot replace");
    // This release holds neither stays.txt nor anything under old/ and plugins/, so four listed
    // files are due for removal before "zz" makes it fail. The unchanged listing shows that all
    // four come back.
    Release("failing.zip", {{"app.bin", {"2", 0755}}, {"zz", {"a file"}}});
    const std::string before = TreeListing(exe_.Path());
    ArchiveJobState failing;
    EXPECT_EQ(InstallRelease({"failing.zip"}, place_, failing).Status, StepStatus::Failed);
    EXPECT_EQ(TreeListing(exe_.Path()), before);

    // Of the five listed files this release still holds app.bin and stays.txt, so the other three
    // go. The folder old/ survives only because of mine.txt, while plugins/a and then plugins end
    // up empty and go as well.
    Release("second.zip", {{"app.bin", {"2", 0755}}, {"stays.txt", {"2"}}});
    ArchiveJobState second;
    ASSERT_EQ(InstallRelease({"second.zip"}, place_, second).Status, StepStatus::Done);
    EXPECT_FALSE(Exists(exe_ / "old/only.txt"));
    EXPECT_FALSE(Exists(exe_ / "old/deep"));  // emptied, so it goes
    EXPECT_FALSE(Exists(exe_ / "plugins"));   // emptied to the top
    EXPECT_EQ(ReadFile(exe_ / "old/mine.txt"), "the user's own file");
    EXPECT_EQ(ReadFile(exe_ / "data/noise.bin"), test::RandomBytes(200000, 7));  // never listed
    EXPECT_EQ(ReadFile(exe_ / "stays.txt"), "2");
    EXPECT_EQ(ReadFile(exe_ / kInstalledListName), "renew-warden-files 1\napp.bin\nstays.txt\n");
}

TEST(InstalledList, ReadsBackWhatItWroteAndNothingOfAnotherText) {
    // The list has one name to a line, so a name with a line break in it cannot be written and is
    // left out. A space causes no trouble. A file left out here is simply not known to the next
    // release and so is not removed by it.
    const std::set<std::string> files = {"a b/c.txt", "bin/app", "line\nbreak"};
    EXPECT_EQ(ParseInstalledList(InstalledListText(files)),
              (std::vector<std::string>{"a b/c.txt", "bin/app"}));
    // Without the heading line the text does not count as a list, even if its lines look like file
    // names. It yields nothing, so nothing would be removed on its account.
    EXPECT_TRUE(ParseInstalledList("bin/app\n").empty());
    EXPECT_TRUE(ParseInstalledList("").empty());
}

}  // namespace
