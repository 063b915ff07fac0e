// The recovery at start: an interrupted transaction is finished before anything else, the
// leftovers of earlier runs go, a recorded self-replacement is completed, and a second
// updater finds the installation locked and changes nothing.
#include "upgrade/UpgradeRecovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AsNobody.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "installation/InstallTransaction.h"
#include "installation/StagingFolder.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/UpgradeLeftovers.h"
#include "upgrade/UpgradeLock.h"

namespace {

namespace fs = std::filesystem;

// Each test builds its own installation in a fresh fixture, puts files there in the state a run
// would leave behind, then calls RecoverInstallation once or more and checks both the reported
// outcome and what is left on the disk.
class UpgradeRecoveryTest : public ::testing::Test {
  protected:
    UpgradeRecoveryTest() { fs::create_directories(exeDir_); }

    void Write(const std::string& name, const std::string& text) { WriteFile(exeDir_ + name, text); }
    std::string Read(const std::string& name) { return ReadFile(exeDir_ + name); }
    // Looks at the entry itself without following a link, so a dangling symbolic link still counts
    // as present.
    bool Exists(const std::string& name) { return fs::exists(fs::symlink_status(exeDir_ + name)); }

    // Must stay declared before exeDir_, which is built from it; members are initialized in the
    // order of their declaration.
    TempDir root_;
    // The installation, with room beside it for what lies outside.
    const std::string exeDir_ = root_ / "install/";
};

TEST_F(UpgradeRecoveryTest, ASecondUpdaterChangesNothingAndSaysWhoseUpdateRuns) {
    // Stands in the staging folder, which a recovery that goes through removes, so its survival
    // shows that the second updater stopped before any cleaning.
    Write(".renew-warden-staging/release.zip", "the first updater's download");
    bool busy = false;
    std::string holder;
    // The result is kept in a variable to the end of the test, because the lock must still be held
    // during the recovery and the second attempt below.
    const auto first = TakeUpgradeLock(exeDir_, "Demo", busy, holder);
    ASSERT_TRUE(first);

    // The caller passes "other" as its name, yet the message must say "Demo": the name comes from
    // the lock's holder, not from the one who is refused.
    const TStartupRecovery second = RecoverInstallation(exeDir_, "Renew_Warden", "other");
    EXPECT_EQ(second.Outcome, TStartupRecovery::Kind::InProgress);
    EXPECT_EQ(second.Message, "An update of Demo is in progress");
    EXPECT_EQ(Read(".renew-warden-staging/release.zip"), "the first updater's download");
    // The refused recovery must not have released the first updater's lock either.
    EXPECT_FALSE(TakeUpgradeLock(exeDir_, "other", busy, holder));
    EXPECT_TRUE(busy);
}

TEST_F(UpgradeRecoveryTest, AnInterruptedUpgradeIsRolledBackAndLeftoversGo) {
    Write("app.cfg", "[RenewWarden]\nversion=1.0\n");
    Write("obsolete.txt", "old");
    // This file and the script below belong to no transaction; they play the leftovers of an
    // earlier run and must go in the same recovery that rolls back.
    Write("actionlist.ini", "[release]\n");
    Write("batch_update.sh", "# finished\n");
    std::string error;
    // The plan is to raise "version" in app.cfg from 1.0 to 1.1. No commit follows, so the
    // recovery has to end with 1.0 in the file.
    auto transaction = TInstallTransaction::Begin(
        {exeDir_, StagingFolder(exeDir_), true, {}},
        {exeDir_ + "app.cfg", "version", "1.0", "1.1"}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->SetAside(exeDir_ + "obsolete.txt"));
    transaction.reset();  // as a kill leaves it: the journal on the disk, nothing undone

    const TStartupRecovery recovery = RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    // A completed rollback does not stop the start: the outcome is GoOn, and what was done is told
    // in Done.
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::GoOn);
    EXPECT_NE(recovery.Done.find("rolled back"), std::string::npos) << recovery.Done;
    EXPECT_EQ(Read("obsolete.txt"), "old");
    EXPECT_EQ(Read("app.cfg"), "[RenewWarden]\nversion=1.0\n");
    EXPECT_FALSE(Exists(".renew-warden-staging"));
    EXPECT_FALSE(Exists("actionlist.ini"));
    EXPECT_FALSE(Exists("batch_update.sh"));
}

TEST_F(UpgradeRecoveryTest, ARecoveryThatCannotFinishStartsNothingAndKeepsTheOldCopy) {
    Write("lib.so", "old library");
    Write("stage/lib.so", "new library");
    std::string error;
    // The empty second argument means that this transaction plans no version change; only the file
    // move matters here.
    auto transaction = TInstallTransaction::Begin({exeDir_, StagingFolder(exeDir_), true, {}},
                                                  {}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->MoveIn(exeDir_ + "stage/", [](const std::string&) { return true; })
                    .Moved);
    transaction.reset();
    // Something takes the replaced file's place, so its old copy cannot go back.
    fs::remove(exeDir_ + "lib.so");
    // A directory blocks the way even for root, since a file cannot be renamed over a directory;
    // taking away write permission would not stop a test run as root.
    fs::create_directory(exeDir_ + "lib.so");

    const TStartupRecovery recovery = RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::Failed);
    EXPECT_NE(recovery.Message.find("An interrupted update of Demo could not be finished"),
              std::string::npos)
        << recovery.Message;
    EXPECT_NE(recovery.Message.find("lib.so"), std::string::npos) << recovery.Message;
    // The journal has to outlive the failure, because a later start needs it to try the rollback
    // again.
    EXPECT_TRUE(HasUnfinishedTransaction(StagingFolder(exeDir_)));
}

TEST_F(UpgradeRecoveryTest, ARecordedSelfReplacementIsCompletedAtStart) {
    Write("Renew_Warden", "old updater");
    Write("Renew_Warden.ini", "old settings");
    Write(NewExecutableName, "new updater");
    Write(NewSettingsName, "new settings");
    // Comes after the new executable is written, because the record is tied to that file's state:
    // a change made afterwards voids it, as the next test shows.
    ASSERT_TRUE(MarkReplacementPending(exeDir_));
    Write(ReplacementScriptName, "# killed while it waited\n");

    const TStartupRecovery recovery = RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::GoOn);
    EXPECT_EQ(Read("Renew_Warden"), "new updater");
    EXPECT_EQ(Read("Renew_Warden.ini"), "new settings");
    struct stat info {};
    ASSERT_EQ(::stat((exeDir_ + "Renew_Warden").c_str(), &info), 0);
    // Content alone is not enough: without the owner's execute bit the replaced updater could not
    // be started again.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_FALSE(Exists(NewExecutableName));
    EXPECT_FALSE(Exists(PendingReplacementName));
    EXPECT_FALSE(Exists(ReplacementScriptName));
}

TEST_F(UpgradeRecoveryTest, ANewUpdaterThatChangedSinceItsInstallationIsNotPutInPlace) {
    Write("Renew_Warden", "old updater");
    Write(NewExecutableName, "new updater");
    ASSERT_TRUE(MarkReplacementPending(exeDir_));
    // Replaces 11 bytes with 31 after the record was made, so the file no longer matches it and
    // even a comparison of sizes can tell.
    Write(NewExecutableName, "something else, of another size");

    RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    EXPECT_EQ(Read("Renew_Warden"), "old updater");
    // The record goes although nothing was replaced, so the next start does not meet the same
    // refused replacement again.
    EXPECT_FALSE(Exists(PendingReplacementName));
}

TEST_F(UpgradeRecoveryTest, AStartAfterAKillBetweenTheCommitAndTheReplacementReplacesTheUpdater) {
    Write("Renew_Warden", "old updater");
    Write(NewExecutableName, "new updater");
    Write("app.cfg", "[RenewWarden]\nversion=1.0\n");
    const TransactionPlace place{exeDir_, StagingFolder(exeDir_), true, {}};
    std::string error;
    auto transaction = TInstallTransaction::Begin(
        place, {exeDir_ + "app.cfg", "version", "1.0", "1.1"}, error);
    ASSERT_TRUE(transaction) << error;
    // The record is handed to the transaction instead of being written at once, so that a rollback
    // would leave no order to replace the updater.
    ASSERT_TRUE(transaction->WriteAtCommit(PendingReplacementName,
                                           PendingReplacementRecord(exeDir_)));
    // The commit point is on the disk; the process ends before anything after it.
    std::ofstream(JournalPath(StagingFolder(exeDir_)), std::ios::app) << JournalLine({"commit"});
    transaction.reset();

    const TStartupRecovery recovery = RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::GoOn);
    EXPECT_NE(recovery.Done.find("new executable in place"), std::string::npos) << recovery.Done;
    EXPECT_EQ(Read("Renew_Warden"), "new updater");
    // With "commit" in the journal the recovery goes forward, not back: the version becomes 1.1
    // here, while the same plan without that line ends at 1.0.
    EXPECT_NE(Read("app.cfg").find("version=1.1"), std::string::npos);
    EXPECT_FALSE(Exists(PendingReplacementName));
}

TEST_F(UpgradeRecoveryTest, APlantedJournalIsToldAndKeptAsideAndTheStartGoesOn) {
    const fs::path outside = root_ / "outside";
    WriteFile(outside / "victim", "not the installation's");
    Write("app.bin", "installed");
    // Read from install/, the path "../outside/victim" leads to the folder beside the
    // installation. Undoing an "add" entry means removing the added file, so a recovery that
    // followed this journal would delete the victim.
    Write(std::string(kStagingFolderName) + kJournalFileName,
          JournalLine({"plan", "", "", "1.0", "1.1"}) +
              JournalLine({"add", "../" + outside.filename().string() + "/victim"}));

    const TStartupRecovery recovery = RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    // GoOn can come with a Message: the refused journal is reported but does not block the start.
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::GoOn);
    EXPECT_NE(recovery.Message.find("did not trust"), std::string::npos) << recovery.Message;
    EXPECT_NE(recovery.Done.find("victim"), std::string::npos) << recovery.Done;
    EXPECT_TRUE(fs::exists(outside / "victim"));
    EXPECT_TRUE(Exists(kRefusedJournalName));
    EXPECT_EQ(Read("app.bin"), "installed");
}

}  // namespace

TEST_F(UpgradeRecoveryTest, HalfWrittenReplacementsOfItsOwnFilesGoOthersStay) {
    // The names here are a target's name, ".rw-part-" and six letters or digits. This one is
    // cleaned without its target being passed in below.
    Write("actionlist.ini.rw-part-a1B2c3", "cut short");
    Write("conf/app.cfg.rw-part-Zz9yX8", "cut short");
    Write("conf/app.cfg", "version=1.0");
    Write("backups/Demo_save.zip.rw-part-000001", "cut short");
    // Has the right form, but Other_save.zip is not among the files passed to the recovery, so it
    // must stay.
    Write("backups/Other_save.zip.rw-part-000002", "another program's backup being written");
    Write("notes.rw-part-x", "not a replacement's name");
    EXPECT_TRUE(UpgradeLeftoversPresent(exeDir_));

    // The last argument lists further files whose half-written replacements may be removed, here
    // in the subfolders conf and backups. The listed files themselves are not touched.
    const TStartupRecovery recovery = RecoverInstallation(
        exeDir_, "Renew_Warden", "Demo",
        {exeDir_ + "conf/app.cfg", exeDir_ + "backups/Demo_save.zip"});
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::GoOn);
    EXPECT_FALSE(Exists("actionlist.ini.rw-part-a1B2c3"));
    EXPECT_FALSE(Exists("conf/app.cfg.rw-part-Zz9yX8"));
    EXPECT_FALSE(Exists("backups/Demo_save.zip.rw-part-000001"));
    EXPECT_TRUE(Exists("backups/Other_save.zip.rw-part-000002"));
    EXPECT_TRUE(Exists("notes.rw-part-x"));
    EXPECT_EQ(Read("conf/app.cfg"), "version=1.0");
    // Two files with the marker in their names still exist, yet neither counts as a leftover;
    // otherwise the check would report work at each start that no recovery would do.
    EXPECT_FALSE(UpgradeLeftoversPresent(exeDir_));
}

namespace {

// An installation its user cannot change, which an interrupted installation for all users
// left half done: only an instance with the administrator's rights finishes it.
TEST_F(UpgradeRecoveryTest, AnInterruptedInstallationForAllUsersWaitsForAnAdministrator) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own the installation";
    // Lets other users enter and read the folder but not write to it, which makes the installation
    // one that nobody can see and not change.
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
    Write("app.cfg", "[RenewWarden]\nversion=1.0\n");
    Write("obsolete.txt", "old");
    {
        test::AsNobody nobody;
        // Without this check a failed switch of user would leave the recovery running as root, and
        // the expectation would prove nothing about an ordinary user.
        ASSERT_TRUE(nobody.Active());
        // Nothing unfinished: the start goes on.
        EXPECT_EQ(RecoverInstallation(exeDir_, "Renew_Warden", "Demo").Outcome,
                  TStartupRecovery::Kind::GoOn);
    }
    std::string error;
    auto transaction = TInstallTransaction::Begin(
        {exeDir_, StagingFolder(exeDir_), true, {}},
        {exeDir_ + "app.cfg", "version", "1.0", "1.1"}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->SetAside(exeDir_ + "obsolete.txt"));
    transaction.reset();
    {
        test::AsNobody nobody;
        ASSERT_TRUE(nobody.Active());
        // The same call by the same user gave GoOn before the transaction was begun, so it is the
        // unfinished journal that asks for the administrator, not the missing write permission
        // alone.
        EXPECT_EQ(RecoverInstallation(exeDir_, "Renew_Warden", "Demo").Outcome,
                  TStartupRecovery::Kind::NeedsAdministrator);
    }
    // The file is still set aside: the attempt without rights undid nothing and left the whole
    // rollback to the call below, which runs as root again.
    EXPECT_FALSE(Exists("obsolete.txt"));
    const TStartupRecovery recovery = RecoverInstallation(exeDir_, "Renew_Warden", "Demo");
    EXPECT_EQ(recovery.Outcome, TStartupRecovery::Kind::GoOn);
    EXPECT_EQ(Read("obsolete.txt"), "old");
}

}  // namespace
