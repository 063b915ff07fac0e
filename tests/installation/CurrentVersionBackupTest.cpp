// The backup of the installed version, checked with unzip, 7z and python's zipfile.

#include "installation/CurrentVersionBackup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "ReleaseFixtures.h"

namespace {

using test::Quote;
using test::RunCommand;

// Both names end in a slash because file names are appended to them directly. Both folders lie
// inside the installation folder, so a mask for the whole tree would meet them.
constexpr const char* kStaging = ".renew-warden-staging/";
constexpr const char* kBackups = ".renew-warden-backups/";

class Backup : public testing::Test {
  protected:
    Backup() {
        test::MakeInstallationTree(exe_.PathWithSlash());
        // A planted download, which the backup of the whole tree must leave out.
        WriteFile(exe_ / kStaging + "release.zip", "downloaded, not installed");
        place_ = {exe_.PathWithSlash(), exe_ / kBackups, "Demo", "1.0", exe_ / kStaging, 3};
        ::mkdir(place_.BackupFolder.c_str(), 0700);
    }
    // Built from place_ at each call, so it follows a test that changes BackupFolder.
    std::string ArchivePath() const { return place_.BackupFolder + "Demo_1.0_save.zip"; }

    TempDir exe_;
    BackupPlace place_;
};

// Each of the three peers accepts the archive.
void ExpectValidArchive(const std::string& path) {
    std::string output;
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(path), &output), 0) << output;
    EXPECT_EQ(RunCommand("7z t " + Quote(path), &output), 0) << output;
    // testzip() returns the name of the first damaged member, or None. The comparison turns that
    // into exit status 1 for damage and 0 for a whole archive.
    EXPECT_EQ(RunCommand("python3 -c 'import sys, zipfile; "
                         "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                             Quote(path),
                         &output),
              0)
        << output;
}

// The tree listing without the lines of the updater's two folders.
std::string ListingWithout(const std::string& root) {
    std::string listing = test::TreeListing(root);
    std::string kept;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        // The line keeps its line break. For "a\nb\n" the first turn finds the break at 1, takes 2
        // characters and goes on at 2.
        const std::string line = listing.substr(at, end - at + 1);
        // The name may stand anywhere in the line, so entries with one of the folders in their
        // path are dropped as well.
        if (line.find(".renew-warden-staging") == std::string::npos &&
            line.find(".renew-warden-backups") == std::string::npos)
            kept += line;
        // Without the test for npos, end + 1 would wrap round to 0 and the loop would start over
        // for ever.
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return kept;
}

TEST_F(Backup, ArchiveGivesBackTheSameBytesAndModes) {
    // A file already stands at the archive's path, so this run also shows that a successful backup
    // replaces it.
    WriteFile(ArchivePath(), "the backup of an earlier upgrade");
    ArchiveJobState monitor;
    const StepOutcome outcome = SaveCurrentVersion({"*.*"}, place_, monitor);
    ASSERT_EQ(outcome.Status, StepStatus::Done) << outcome.ErrorText;
    EXPECT_FALSE(monitor.StopRequested());  // only failures and Cancel stop the step
    EXPECT_EQ(monitor.CurrentItem, "*.*");
    // The archive holds a copy of the installation, and only its owner may read or write it.
    EXPECT_EQ(ModeOf(ArchivePath()), 0600u);
    ExpectValidArchive(ArchivePath());

    TempDir out;
    std::string output;
    ASSERT_EQ(RunCommand("unzip -q " + Quote(ArchivePath()) + " -d " + Quote(out.Path()), &output),
              0)
        << output;
    // Neither the downloads nor the earlier backups are part of the installed version.
    EXPECT_EQ(ListingWithout(out.Path()), ListingWithout(exe_.Path()));
    EXPECT_FALSE(Exists(out / kStaging));
    EXPECT_FALSE(Exists(out / kBackups));
    EXPECT_EQ(ReadFile(out / "data/noise.bin"), test::RandomBytes(200000, 7));
}

// Stops the job at the first progress report of the named mask, as a click on Cancel would.
class CancelDuring : public ArchiveJobState {
  public:
    explicit CancelDuring(std::string mask) : mask_(std::move(mask)) {}
    void ArchiveProgress(double percent) override {
        // The base class runs first, so the job state is kept up as usual before the cancel is
        // decided.
        ArchiveJobState::ArchiveProgress(percent);
        // Progress can be reported again after the stop, and the second condition keeps Cancel
        // from being called twice.
        if (CurrentItem == mask_ && !StopRequested()) Cancel();
    }
    std::vector<std::string> Shown;
    void ShowItem(const std::string& item) override {
        ArchiveJobState::ShowItem(item);
        Shown.push_back(item);
    }

  private:
    std::string mask_;
};

TEST_F(Backup, CancelDuringTheSecondMaskSkipsTheThirdAndKeepsThePreviousBackup) {
    WriteFile(ArchivePath(), "previous backup");
    CancelDuring monitor("data/*.*");
    const StepOutcome outcome =
        SaveCurrentVersion({"lib/*.*", "data/*.*", "tools/*.*"}, place_, monitor);
    EXPECT_EQ(outcome.Status, StepStatus::Cancelled);
    // A cancel is not a failure and carries no text.
    EXPECT_EQ(outcome.ErrorText, "");
    // All three masks are announced, the one after the cancel too. A mask in Shown is therefore no
    // proof that its files were archived.
    EXPECT_EQ(monitor.Shown, (std::vector<std::string>{"lib/*.*", "data/*.*", "tools/*.*"}));
    // Only a whole backup replaces the previous one, and no temporary file stays.
    EXPECT_EQ(ReadFile(ArchivePath()), "previous backup");
    std::string files;
    // `ls -A` lists dot files as well, so a hidden temporary file would show up.
    RunCommand("ls -A " + Quote(place_.BackupFolder), &files);
    EXPECT_EQ(files, "Demo_1.0_save.zip\n");
}

TEST_F(Backup, MasksInWindowsFormNameFilesBelowTheFolder) {
    ArchiveJobState monitor;
    // A single leading backslash is dropped and the mask counts from the installation folder. Two
    // of them, as in a share name, are refused in the failure cases below.
    ASSERT_EQ(SaveCurrentVersion({"\\tools\\*.sh", "lib\\*.so"}, place_, monitor).Status,
              StepStatus::Done);
    std::string names;
    RunCommand("unzip -Z1 " + Quote(ArchivePath()), &names);
    // The entries follow the order of the masks, not the alphabet: tools comes before lib.
    EXPECT_EQ(names, "tools/run.sh\nlib/libx.so\n");
}

TEST_F(Backup, FailuresStopTheJobWithATextThatNamesTheFile) {
    struct Case {
        const char* name;
        std::vector<std::string> masks;
        std::string backupFolder;
        std::string expected;
    };
    TempDir elsewhere;
    // The link leads to a real, usable folder, so the backup can refuse it only by looking at the
    // link itself.
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), (exe_ / "linked").c_str()), 0);
    // Each expected text is searched for as a part of the error. In the first case the bad mask
    // stands between two good ones, so one refusal fails the whole backup. In the fourth the
    // parent folder is absent as well, and parents are not created.
    const Case cases[] = {
        {"mask leading outside",
         {"lib/*.*", "../*.*", "tools/*.*"},
         place_.BackupFolder,
         "The backup mask \"../*.*\" leads outside the installation folder"},
        {"absolute mask", {"/etc/*.*"}, place_.BackupFolder, "\"/etc/*.*\" leads outside"},
        {"absolute mask, Windows form",
         {"\\\\server\\share\\*.*"},
         place_.BackupFolder,
         "\"\\\\server\\share\\*.*\" leads outside"},
        {"backup folder cannot be made",
         {"*.*"},
         exe_ / "missing/backups/",
         "Cannot make the backup folder \"" + exe_.PathWithSlash() +
             "missing/backups/\": No such file or directory"},
        {"a link in place of the backup folder",
         {"*.*"},
         exe_ / "linked/",
         "Cannot use the backup folder \"" + exe_.PathWithSlash() +
             "linked/\": it is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveJobState monitor;
        // A copy, so that one case's folder does not carry over into the next.
        BackupPlace place = place_;
        place.BackupFolder = c.backupFolder;
        const StepOutcome outcome = SaveCurrentVersion(c.masks, place, monitor);
        EXPECT_EQ(outcome.Status, StepStatus::Failed);
        EXPECT_NE(outcome.ErrorText.find(c.expected), std::string::npos) << outcome.ErrorText;
        EXPECT_TRUE(monitor.StopRequested());
        // The job state keeps the same text that the caller receives.
        EXPECT_EQ(monitor.LastFailure, outcome.ErrorText);
    }
}

TEST(BackupName, IsOnePlainFileNameInTheBackupFolder) {
    // Separators and control characters become "_", and so does a dot that begins a path part.
    // "../../etc/passwd" turns each "../" into "_._", which gives "_.__._etc_passwd". The dot
    // inside "1.0" begins no part and stays, so "1.0/../2" becomes "1.0__._2".
    const struct {
        const char* appName;
        const char* expected;
    } cases[] = {
        {"Demo", "Demo"},       {"../../etc/passwd", "_.__._etc_passwd"},
        {"a\\..\\b", "a__._b"}, {"line\nbreak\x7f", "line_break_"},
        {"..", "_."},           {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appName);
        const std::string expected = c.expected;
        EXPECT_EQ(PlainFileName(c.appName), expected);
        EXPECT_EQ(BackupArchivePath("/b/", c.appName, "1.0/../2"),
                  "/b/" + expected + "_1.0__._2_save.zip");
    }
    EXPECT_EQ(PlainFileName(std::string(300, 'x')).size(), 200u);
    // A cut never splits a character: 199 bytes of "x" then a two-byte letter.
    EXPECT_EQ(PlainFileName(std::string(199, 'x') + "\xc3\xa9").size(), 199u);
}

TEST_F(Backup, ALinkPlacedAtTheArchivePathIsReplacedNotFollowed) {
    TempDir elsewhere;
    WriteFile(elsewhere / "victim", "must stay");
    ASSERT_EQ(::symlink((elsewhere / "victim").c_str(), ArchivePath().c_str()), 0);
    ArchiveJobState monitor;
    EXPECT_EQ(SaveCurrentVersion({"app.bin"}, place_, monitor).Status, StepStatus::Done);
    EXPECT_EQ(ReadFile(elsewhere / "victim"), "must stay");
    struct stat st {};
    // lstat describes the link itself. stat would follow it to the victim, also a regular file,
    // and the check below would pass wrongly.
    ASSERT_EQ(::lstat(ArchivePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ExpectValidArchive(ArchivePath());
}

TEST_F(Backup, AFullDiskIsAFailureNamingTheArchive) {
    // 128 KiB is 131072 bytes, less than the 200000 random bytes of data/noise.bin, which hardly
    // compress. The archive cannot fit.
    test::SmallDisk disk(128 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    place_.BackupFolder = disk.Path();
    WriteFile(disk.Path() + "Demo_1.0_save.zip", "previous backup");
    ArchiveJobState monitor;
    const StepOutcome outcome = SaveCurrentVersion({"lib/*.*", "data/*.*"}, place_, monitor);
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    // The message names the archive's final path, although the file there is untouched.
    EXPECT_EQ(outcome.ErrorText, "Cannot write the backup archive \"" + disk.Path() +
                                     "Demo_1.0_save.zip\": No space left on device");
    // The previous backup stays as it was beside no temporary file.
    EXPECT_EQ(ReadFile(disk.Path() + "Demo_1.0_save.zip"), "previous backup");
    std::string files;
    RunCommand("ls -A " + Quote(disk.Path()), &files);
    EXPECT_EQ(files, "Demo_1.0_save.zip\n");
}

TEST_F(Backup, OneArchivePerVersionAndTheOldestGoBeyondTheLimit) {
    // Earlier upgrades' backups, oldest first; another application's and the user's own file
    // in the folder are no backups of this one.
    const char* earlier[] = {"Demo_0.7_save.zip", "Demo_0.8_save.zip", "Demo_0.9_save.zip"};
    int age = 30;
    for (const char* name : earlier) {
        // The files are written almost at once, so touch sets their ages apart: 30, 29 and 28
        // minutes, with 0.7 the oldest.
        WriteFile(place_.BackupFolder + name, name);
        RunCommand("touch -d '-" + std::to_string(age--) + " minutes' " +
                   Quote(place_.BackupFolder + name));
    }
    WriteFile(place_.BackupFolder + "Other_0.1_save.zip", "another application");
    WriteFile(place_.BackupFolder + "notes.txt", "the user's");
    // The new archive counts towards the limit. Of 0.7, 0.8, 0.9 and 1.0 the two newest stay, so
    // 0.7 and 0.8 go.
    place_.Keep = 2;
    ArchiveJobState monitor;
    ASSERT_EQ(SaveCurrentVersion({"app.bin"}, place_, monitor).Status, StepStatus::Done);
    std::string files;
    RunCommand("ls -A " + Quote(place_.BackupFolder), &files);
    EXPECT_EQ(files, "Demo_0.9_save.zip\nDemo_1.0_save.zip\nOther_0.1_save.zip\nnotes.txt\n");
    ExpectValidArchive(ArchivePath());

    // A missing folder is made, for the user alone.
    place_.BackupFolder = exe_ / "fresh/";
    ASSERT_EQ(SaveCurrentVersion({"app.bin"}, place_, monitor).Status, StepStatus::Done);
    EXPECT_EQ(ModeOf(exe_ / "fresh") & 0777, 0700u);
    EXPECT_TRUE(Exists(exe_ / "fresh/Demo_1.0_save.zip"));
}

TEST_F(Backup, ABackupThatCannotBeFlushedFailsAndKeepsThePreviousOne) {
    WriteFile(ArchivePath(), "previous backup");
    // Makes the flush report EIO, whose system text is the "Input/output error" expected below.
    place_.InjectFlushFault = [] { return EIO; };
    ArchiveJobState monitor;
    const StepOutcome outcome = SaveCurrentVersion({"lib/*.*"}, place_, monitor);
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    EXPECT_EQ(outcome.ErrorText, "Cannot write the backup archive \"" + ArchivePath() +
                                     "\": Input/output error");
    // The old archive survives because the new one takes its place only after a successful flush.
    EXPECT_EQ(ReadFile(ArchivePath()), "previous backup");
    std::string files;
    RunCommand("ls -A " + Quote(place_.BackupFolder), &files);
    EXPECT_EQ(files, "Demo_1.0_save.zip\n");
}

}  // namespace
