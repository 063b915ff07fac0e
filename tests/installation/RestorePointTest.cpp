// The restore point: the commit keeps what the upgrade set aside beside the staging folder,
// and a restore brings it back as a transaction of its own. A child process runs the upgrade
// that keeps it, and the restore, and is killed at every crash point; the recovery must leave
// exactly one of the two trees each time. A restore point that is missing or damaged changes
// nothing and says why.

#include "installation/RestorePoint.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ReleaseFixtures.h"

namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::Scratch;
using test::TreeListing;
using test::WriteText;

// Works on three scratch folders: the installation, the staging folder beside it and a private
// data folder. MakeOld builds the starting state, Upgrade turns it into version 1.1 through a
// transaction, and the tests then call RestorePrevious or RecoverTransaction and compare listings
// of the installation. The staged release is used up by an upgrade, so MakeOld must run before
// each further one.
class RestorePointTest : public ::testing::Test {
  public:
    // XDG_DATA_HOME is where desktop programs keep a user's data, the trash included. Pointing it
    // at a scratch folder keeps the tests out of the real one, and forked children inherit the
    // setting.
    RestorePointTest() { setenv("XDG_DATA_HOME", (trash / "share").c_str(), 1); }
    ~RestorePointTest() override { unsetenv("XDG_DATA_HOME"); }

    // Version 1.0 installed, and the staged 1.1: replaced files (one executable), new files
    // in new folders, an obsolete file and an obsolete folder.
    void MakeOld() {
        // Tests call MakeOld again and again, so remains of the last round must go first. The
        // wildcards stand outside the quotes so that the shell expands them. A plain star skips
        // names that begin with a dot, and the second pattern catches those without matching "."
        // or "..".
        test::RunCommand("rm -rf " + test::Quote(exe.Path()) + "* " + test::Quote(exe.Path()) +
                         ".[a-z]* " + test::Quote(staging.Path()) + "*");
        test::MakeInstallationTree(exe.Path());
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n");
        // Mode 0750 differs from the staged file's 0755, so a restore that brought back the
        // content but not the mode would show in the listing. The 0600 and 0640 below serve the
        // same end.
        WriteText(exe / "app.bin", "#!/bin/sh\necho old\n", 0750);
        WriteText(exe / "obsolete.txt", "obsolete", 0600);
        WriteText(exe / "old folder/inner/file", "old folder");
        WriteText(exe / "emptied/only.txt", "only file", 0640);
        WriteText(staging / "release/app.bin", "#!/bin/sh\nexit 3\n", 0755);
        WriteText(staging / "release/lib/libx.so", "new library");
        WriteText(staging / "release/new/deep/readme.txt", "added deep");
        WriteText(staging / "release/data/empty.dat", "no longer empty");
    }

    // With keep set, the commit turns the set-aside copies into a restore point. The crash point
    // is a function called at the steps where a kill is to be tried; left empty, nothing
    // interrupts the run.
    TransactionPlace Place(bool keep, std::function<void()> crashPoint = {}) const {
        TransactionPlace place{exe.Path(), staging.Path(), true, std::move(crashPoint)};
        place.KeepPrevious = keep;
        return place;
    }

    // Removals come before the new files move in, and the commit changes the version from 1.0 to
    // 1.1. A step that fails rolls everything back and returns that result, so the caller gets a
    // finished end in every case. "old folder" goes as a whole, while "emptied" goes only after
    // its single file.
    TransactionEnd Upgrade(const TransactionPlace& place) const {
        std::string error;
        auto transaction =
            TInstallTransaction::Begin(place, {exe / "app.cfg", "version", "1.0", "1.1"}, error);
        if (!transaction) return {TransactionEnd::Kind::Failed, error};
        // A removed file, then the folder it leaves empty, as the installed list's removals go.
        for (const char* obsolete : {"obsolete.txt", "old folder", "emptied/only.txt", "emptied"})
            if (!transaction->SetAside(exe / obsolete)) return transaction->RollBack();
        if (!transaction->MoveIn(staging / "release/", [](const std::string&) { return false; })
                 .Moved)
            return transaction->RollBack();
        return transaction->Commit();
    }

    // Kills `run` in a child at every crash point in turn, recovers, and hands the tree to
    // `check`; stops when the child runs to its end. Returns how many kills there were.
    int KillAtEveryPoint(const std::function<void(const TransactionPlace&)>& prepare,
                         const std::function<TransactionEnd(const TransactionPlace&)>& run,
                         const std::function<void(const std::string& tree)>& check) {
        // Round n kills at point n. With 12 points, rounds 1 to 12 die, round 13 runs to its end
        // and 12 is returned. The limit only stops a run that would not end, and reaching it is a
        // failure.
        for (int killAt = 1; killAt < 400; ++killAt) {
            SCOPED_TRACE("killed at point " + std::to_string(killAt));
            // Runs in the parent and without a crash point, so the preparation is neither killed
            // nor counted.
            prepare(Place(true));
            const pid_t child = ::fork();
            // The child has its own copy of the counter and the fixture but shares the folders on
            // disk. It must leave through _exit: a normal return would run the fixture's
            // destructors and clear away folders the parent still needs.
            if (child == 0) {
                int reached = 0;
                const TransactionEnd end = run(Place(true, [&] {
                    // SIGKILL cannot be caught, so no destructor or clean-up code runs and the
                    // files stay exactly as they were at that step.
                    if (++reached == killAt) ::raise(SIGKILL);
                }));
                ::_exit(end.Outcome == TransactionEnd::Kind::Committed ? 0 : 1);
            }
            int status = 0;
            EXPECT_EQ(::waitpid(child, &status, 0), child);
            // Recovery also runs after the last round, in which the child was not killed. It must
            // then succeed as well and leave the finished tree alone, and that tree is handed to
            // the check like the others.
            const TransactionEnd recovered = RecoverTransaction(Place(true));
            EXPECT_TRUE(recovered.Ok()) << recovered.Text;
            EXPECT_FALSE(fs::exists(JournalPath(staging.Path())));
            check(TreeListing(exe.Path()));
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                return killAt - 1;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        ADD_FAILURE() << "the child never ran to its end";
        return 0;
    }

    Scratch exe, staging, trash;
};

TEST_F(RestorePointTest, TheCommitKeepsTheSetAsideCopiesAndARestoreGivesBackExactlyTheOldTree) {
    MakeOld();
    const std::string oldTree = TreeListing(exe.Path());
    const TransactionEnd upgraded = Upgrade(Place(true));
    ASSERT_EQ(upgraded.Outcome, TransactionEnd::Kind::Committed) << upgraded.Text;
    // The copies must have left the staging folder, as they are now part of the restore point.
    EXPECT_FALSE(fs::exists(staging / "aside"));
    ASSERT_TRUE(upgraded.KeptBytes.has_value());
    EXPECT_EQ(*upgraded.KeptBytes, RestorePointBytes(exe.Path()));
    EXPECT_GT(*upgraded.KeptBytes, 0u);
    std::string problem;
    const std::optional<RestorePoint> point = ReadRestorePoint(exe.Path(), problem);
    ASSERT_TRUE(point) << problem;
    EXPECT_EQ(point->PreviousVersion(), "1.0");
    EXPECT_EQ(point->InstalledVersion(), "1.1");

    const TransactionEnd restored = RestorePrevious(Place(false));
    ASSERT_EQ(restored.Outcome, TransactionEnd::Kind::Committed) << restored.Text;
    EXPECT_EQ(ReadText(exe / kDeclinedVersionName), "1.1\n");
    // The restore notes the version that was turned back, which the old installation did not have.
    // The note has been checked above and must go before the two listings can be equal.
    fs::remove(exe / kDeclinedVersionName);
    EXPECT_EQ(TreeListing(exe.Path()), oldTree);  // files, modes and the version
    // A restore uses up its restore point, so a second one has nothing to go back to.
    EXPECT_FALSE(ReadRestorePoint(exe.Path(), problem));
}

TEST_F(RestorePointTest, WithoutKeepingTheCommitLeavesNoRestorePointAndDropsAnOlderOne) {
    MakeOld();
    // Stands for a restore point left by an earlier upgrade. It would lead back past the version
    // just replaced, so an upgrade that keeps nothing must drop it too.
    WriteText(exe / (std::string(kRestorePointFolderName) + kRestoreJournalName), "older");
    const TransactionEnd upgraded = Upgrade(Place(false));
    ASSERT_EQ(upgraded.Outcome, TransactionEnd::Kind::Committed) << upgraded.Text;
    EXPECT_FALSE(upgraded.KeptBytes.has_value());
    EXPECT_FALSE(fs::exists(exe / kRestorePointFolderName));
    const TransactionEnd restored = RestorePrevious(Place(false));
    EXPECT_EQ(restored.Outcome, TransactionEnd::Kind::Failed);
    EXPECT_NE(restored.Text.find("There is no previous version"), std::string::npos);
}

TEST_F(RestorePointTest, AKillAtAnyPointOfTheKeepingUpgradeEndsOldOrNewWithItsRestorePoint) {
    MakeOld();
    const std::string oldTree = TreeListing(exe.Path());
    // An undisturbed upgrade supplies the second reference tree. A recovered tree must equal one
    // of the two exactly, so any mixture of old and new fails.
    ASSERT_EQ(Upgrade(Place(true)).Outcome, TransactionEnd::Kind::Committed);
    const std::string newTree = TreeListing(exe.Path());
    int backward = 0, forward = 0;
    const int kills = KillAtEveryPoint(
        [&](const TransactionPlace&) { MakeOld(); }, [&](const auto& place) { return Upgrade(place); },
        [&](const std::string& tree) {
            if (tree == oldTree) {
                ++backward;
                return;
            }
            EXPECT_EQ(tree, newTree) << "neither the old nor the new tree";
            ++forward;
        });
    // These lower bounds keep the test from passing without having tested anything: if the crash
    // points were not called, there would be no kills at all. The unkilled last round counts as
    // forward.
    EXPECT_GT(kills, 10);
    EXPECT_GT(backward, 5);
    EXPECT_GT(forward, 0);
}

TEST_F(RestorePointTest, AKillAtAnyPointOfARestoreEndsExactlyRestoredOrExactlyUnrestored) {
    // Ignores the place it is given and upgrades with its own, which has no crash point. Only the
    // steps of the restore are therefore counted and killed.
    const auto upgraded = [&](const TransactionPlace&) {
        MakeOld();
        ASSERT_EQ(Upgrade(Place(true)).Outcome, TransactionEnd::Kind::Committed);
    };
    upgraded(Place(true));
    const std::string unrestored = TreeListing(exe.Path());
    ASSERT_EQ(RestorePrevious(Place(true)).Outcome, TransactionEnd::Kind::Committed);
    const std::string restored = TreeListing(exe.Path());
    int backward = 0, forward = 0;
    const int kills = KillAtEveryPoint(
        upgraded, [](const auto& place) { return RestorePrevious(place); },
        [&](const std::string& tree) {
            std::string problem;
            if (tree == unrestored) {
                ++backward;
                // Still whole: it can be used once more.
                EXPECT_TRUE(ReadRestorePoint(exe.Path(), problem)) << problem;
                return;
            }
            EXPECT_EQ(tree, restored) << "neither the restored nor the unrestored tree";
            ++forward;
        });
    EXPECT_GT(kills, 10);
    EXPECT_GT(backward, 5);
    EXPECT_GT(forward, 0);
}

TEST_F(RestorePointTest, AFailedMoveAtAnyStepOfARestoreEndsUnrestoredWithItsReason) {
    // The same pattern as the kills, but with a move that reports an error. If a restore makes
    // three such moves, rounds 1 to 3 fail and round 4 commits, which ends the loop.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("move " + std::to_string(failAt) + " fails");
        ASSERT_LT(failAt, 100);
        MakeOld();
        ASSERT_EQ(Upgrade(Place(true)).Outcome, TransactionEnd::Kind::Committed);
        const std::string unrestored = TreeListing(exe.Path());
        TransactionPlace place = Place(false);
        int moves = 0;
        place.InjectFault = [&](TransactionFault where) {
            // The count goes up only for set-aside moves, because the comparison before it decides
            // whether it is reached. Returning 0 lets the step go ahead.
            return where == TransactionFault::SetAsideMove && ++moves == failAt ? EACCES : 0;
        };
        const TransactionEnd end = RestorePrevious(place);
        if (end.Outcome == TransactionEnd::Kind::Committed) break;  // every move was tried
        EXPECT_EQ(end.Outcome, TransactionEnd::Kind::Failed);
        EXPECT_NE(end.Text.find("Cannot restore"), std::string::npos) << end.Text;
        EXPECT_EQ(TreeListing(exe.Path()), unrestored);
    }
}

TEST_F(RestorePointTest, ADamagedRestorePointChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* says;
    };
    // The names of the copies' folder and of the record are appended directly, so this path has to
    // end with a slash.
    const std::string point = exe / kRestorePointFolderName;
    const Case cases[] = {
        {"a copy is missing",
         [&] { fs::remove_all(point + kRestoreAsideName); fs::create_directory(point + kRestoreAsideName); },
         "is missing"},
        {"the record is cut",
         [&] { fs::resize_file(point + kRestoreJournalName, 10); },
         "its record cannot be read"},
        {"another version is installed",
         [&] { WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=1.2\r\n"); },
         "1.2 is installed now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages the restore point, so the next one needs a newly made one.
        MakeOld();
        ASSERT_EQ(Upgrade(Place(true)).Outcome, TransactionEnd::Kind::Committed);
        c.damage();
        // Listed after the damage, so the comparison shows only what the refused restore did.
        const std::string before = TreeListing(exe.Path());
        const TransactionEnd restored = RestorePrevious(Place(false));
        EXPECT_EQ(restored.Outcome, TransactionEnd::Kind::Failed);
        EXPECT_NE(restored.Text.find("is damaged"), std::string::npos) << restored.Text;
        EXPECT_NE(restored.Text.find(c.says), std::string::npos) << restored.Text;
        EXPECT_EQ(TreeListing(exe.Path()), before);
    }
}

TEST_F(RestorePointTest, AJournalThatBringsBackFromOutsideTheRestorePointIsRefused) {
    MakeOld();
    // A file inside the installation but not among the kept copies. The journal written next asks
    // for it to be brought back as restored.txt, which recovery must refuse to do.
    WriteText(exe / "elsewhere.txt", "not a copy");
    test::WriteText(JournalPath(staging.Path()),
                    JournalLine({"plan", exe / "app.cfg", "version", "1.1", "1.0"}) +
                        JournalLine({"bring", "restored.txt", "elsewhere.txt"}));
    const std::string before = TreeListing(exe.Path());
    const TransactionEnd end = RecoverTransaction(Place(false));
    EXPECT_EQ(end.Outcome, TransactionEnd::Kind::Refused) << end.Text;
    EXPECT_NE(end.Text.find("outside the restore point"), std::string::npos) << end.Text;
    // The refused journal is kept under this name in the installation. Once it is gone the listing
    // must match, so elsewhere.txt was not moved and restored.txt was not made.
    fs::remove(exe / kRefusedJournalName);
    EXPECT_EQ(TreeListing(exe.Path()), before);
}

}  // namespace

TEST_F(RestorePointTest, ACopyLinkedFromTheInstallationTakesNoRoomOfItsOwn) {
    MakeOld();
    ASSERT_EQ(Upgrade(Place(true)).Outcome, TransactionEnd::Kind::Committed);
    const std::uint64_t bytes = RestorePointBytes(exe.Path());
    fs::path copy;
    // Any file with content will do, and the last one met is used. An empty one would take nothing
    // off the total and prove nothing.
    for (const auto& entry : fs::recursive_directory_iterator(exe / kRestorePointFolderName))
        if (entry.is_regular_file() && entry.file_size() > 0) copy = entry.path();
    ASSERT_FALSE(copy.empty());
    // As a delta links an unchanged file into the release it installs.
    fs::create_hard_link(copy, exe / "linked");
    // A file that also has a name outside the restore point would free no room if the point were
    // deleted, so it is not counted. With 100 bytes in all and a linked copy of 30, the answer is
    // 70.
    EXPECT_EQ(RestorePointBytes(exe.Path()), bytes - fs::file_size(copy));
}
