// The installation as one transaction: a child process runs it and is killed with SIGKILL at
// every point a crash may hit (each journal record on the disk, and between the two renames
// of a replaced file); the recovery must then leave exactly the old or exactly the new tree,
// the version in the configuration file included. Also: a rollback whose put-back fails
// keeps the old copy and its journal, and nothing cleans them away; a failure injected at
// every journal write and flush and every move ends exactly old with its reason; a planted
// journal naming paths outside is refused untouched; a folder link out of the installation
// stops the moves before anything changes.

#include "installation/InstallTransaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ReleaseFixtures.h"
#include "installation/StagingFolder.h"

namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::Scratch;
using test::TreeListing;
using test::WriteText;

// Public, so that the cases' arrangements can reach the installation.
class InstallTransactionTest : public ::testing::Test {
  public:
    // The members are built before this body runs, so the trash folder already exists. Children
    // made by fork inherit the variable, which keeps their removed folders out of the real user's
    // trash as well.
    InstallTransactionTest() {
        setenv("XDG_DATA_HOME", (trash / "share").c_str(), 1);  // removed folders go here
    }
    ~InstallTransactionTest() override { unsetenv("XDG_DATA_HOME"); }

    // The installed version: files to replace, to remove, to keep, and the configuration.
    void MakeOld() {
        // The asterisk does not match names starting with a dot, so a second pattern takes files
        // such as .replace-pending while leaving "." and ".." alone. Staging is emptied too,
        // because a journal left by the previous round would stop the next Begin.
        test::RunCommand("rm -rf " + test::Quote(exe.Path()) + "* " + test::Quote(exe.Path()) +
                         ".[a-z]* " + test::Quote(staging.Path()) + "*");
        test::MakeInstallationTree(exe.Path());
        // The configuration ends its lines with CR LF. The transaction changes its version from
        // 1.0 to 1.1, and because the file is part of the compared tree, a half-made change would
        // match neither listing.
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n");
        WriteText(exe / "obsolete.txt", "obsolete");
        WriteText(exe / "old folder/inner/file", "old folder");
        // The release: replaced files, new files in new folders, a new file beside old ones.
        WriteText(staging / "release/app.bin", "#!/bin/sh\necho new\n", 0755);
        WriteText(staging / "release/lib/libx.so", "new library");
        WriteText(staging / "release/lib/libnew.so", "added library");
        WriteText(staging / "release/new/deep/readme.txt", "added deep");
        WriteText(staging / "release/data/empty.dat", "no longer empty");
    }

    // An empty crashPoint lets the transaction run straight through. The fault tests take this
    // same place and set InjectFault on it afterwards.
    TransactionPlace Place(std::function<void()> crashPoint = {}) const {
        return {exe.Path(), staging.Path(), true, std::move(crashPoint)};
    }

    // The whole upgrade's changes in one transaction, the pending replacement of the updater
    // among them; empty when it committed, else why not (after its rollback).
    std::string TryTransaction(const TransactionPlace& place) const {
        std::string error;
        // Begin gets the configuration file, its key and both versions at the start, so the
        // journal's plan names them before the first file moves and a recovery in another process
        // can settle the version too.
        auto transaction = TInstallTransaction::Begin(
            place, {exe / "app.cfg", "version", "1.0", "1.1"}, error);
        if (!transaction) return error;
        // The reason is put together before this runs, so the rollback cannot overwrite errno or
        // the set-aside error first. If the rollback fails as well, its text is appended and both
        // problems are seen.
        const auto failed = [&](std::string why) {
            const TransactionEnd undone = transaction->RollBack();
            return why + (undone.Ok() ? "" : "; " + undone.Text);
        };
        // One plain file and one folder with contents, since a removal has to cope with both.
        for (const char* obsolete : {"obsolete.txt", "old folder"})
            if (!transaction->SetAside(exe / obsolete))
                return failed("not set aside: " + transaction->SetAsideError());
        const TreeMoveResult moved =
            transaction->MoveIn(staging / "release/", [](const std::string&) { return true; });
        if (!moved.Moved) return failed(moved.ErrorText);
        // The record is handed over before the commit but must appear only with it. The kill test
        // checks that .replace-pending exists exactly when the new tree does.
        if (!transaction->WriteAtCommit(".replace-pending", "new updater\n"))
            return failed(std::string("the pending record: ") + std::strerror(errno));
        // Nothing is rolled back here when the commit fails. The fault test expects the old tree
        // after every injected failure, so Commit has to undo the work itself before it returns.
        const TransactionEnd end = transaction->Commit();
        return end.Outcome == TransactionEnd::Kind::Committed ? "" : "commit: " + end.Text;
    }
    // An ASSERT leaves only this helper, not the test that called it. The forked child therefore
    // asks GoogleTest for a recorded failure and turns it into its exit status.
    void RunTransaction(const TransactionPlace& place) const {
        const std::string failure = TryTransaction(place);
        ASSERT_EQ(failure, "");
    }

    // A journal written as the transaction writes it, planted in the staging folder.
    void PlantJournal(const std::string& configFile, const std::vector<std::string>& record) {
        // The closing commit record makes the journal look complete, so a refusal must come from
        // the paths and not from a missing end. The temporary stream is closed at the end of the
        // statement, which puts the whole text in the file before the recovery reads it.
        std::ofstream(JournalPath(staging.Path()))
            << JournalLine({"plan", configFile, "version", "1.0", "1.1"}) + JournalLine(record) +
                   JournalLine({"commit"});
    }

    Scratch exe, staging, trash;
};

TEST_F(InstallTransactionTest, AKillAtAnyPointRecoversToExactlyTheOldOrTheNewTree) {
    MakeOld();
    // Both reference listings come from real runs: the tree before, and the tree after one
    // undisturbed upgrade. Each recovery below must match one of them exactly.
    const std::string oldTree = TreeListing(exe.Path());
    RunTransaction(Place());
    const std::string newTree = TreeListing(exe.Path());
    ASSERT_NE(ReadText(exe / "app.cfg").find("version=1.1"), std::string::npos);
    ASSERT_FALSE(Exists(JournalPath(staging.Path())));

    int backward = 0, forward = 0;
    bool finished = false;
    // Every crash point in turn, until the child runs to the end; bounded all the same.
    for (int killAt = 1; killAt < 400 && !finished; ++killAt) {
        SCOPED_TRACE("killed at point " + std::to_string(killAt));
        MakeOld();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child counts the crash points it passes and kills itself at number killAt. SIGKILL
        // cannot be caught and runs no destructors, so the disk stays as it was at that moment. A
        // child that gets to the end leaves through _exit, which skips the clean-up of objects
        // that belong to the parent's run.
        if (child == 0) {
            int reached = 0;
            RunTransaction(Place([&] {
                if (++reached == killAt) ::raise(SIGKILL);
            }));
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A normal exit means killAt has gone past the last crash point, so the loop can end. The
        // status must be 0, because a failed check in the child gives 1.
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            finished = true;
        } else {
            // Only the intended signal counts, so a child that dies of a real crash in the
            // transaction fails the test instead of passing for a planned kill.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        // The recovery also runs after the child that finished. With no journal left it must
        // report success and leave the new tree alone.
        const TransactionEnd end = RecoverTransaction(Place());
        ASSERT_TRUE(end.Ok()) << end.Text;
        const std::string tree = TreeListing(exe.Path());
        if (tree == oldTree) {
            ++backward;
            // The reported outcome has to agree with the disk: with the old tree back, the
            // recovery may not claim a commit.
            EXPECT_NE(end.Outcome, TransactionEnd::Kind::Committed);
        } else {
            EXPECT_EQ(tree, newTree) << "neither the old nor the new tree";
            ++forward;
        }
        EXPECT_FALSE(Exists(JournalPath(staging.Path())));
        EXPECT_FALSE(Exists(staging / "aside"));
        // The record of the updater's pending replacement comes with the new tree alone.
        EXPECT_EQ(Exists(exe / ".replace-pending"), tree == newTree);
    }
    EXPECT_TRUE(finished);
    // These counts guard against a test that passes because the crash points were hardly reached.
    // The finished run itself adds one to forward, so a value above 1 needs at least one killed
    // run that recovered to the new tree.
    EXPECT_GT(backward, 10);
    EXPECT_GT(forward, 1);
}

TEST_F(InstallTransactionTest, EveryFailedJournalWriteFlushOrMoveEndsExactlyOldWithItsReason) {
    struct Case {
        TransactionFault where;
        int error;
    };
    // Each kind of call gets an errno value whose system text must turn up in the final message.
    // This proves that the cause gets through the rollback and is not replaced by a later error.
    const Case cases[] = {
        {TransactionFault::JournalWrite, ENOSPC},
        {TransactionFault::JournalFlush, EIO},
        {TransactionFault::SetAsideMove, EACCES},
        {TransactionFault::TreeMove, EIO},
    };
    for (const Case& c : cases) {
        // The n-th call of the kind fails, for every n until the transaction makes fewer.
        bool passed = false;
        int failures = 0;
        for (int failAt = 1; failAt < 400 && !passed; ++failAt) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.where)) + " failing at call " +
                         std::to_string(failAt));
            MakeOld();
            const std::string oldTree = TreeListing(exe.Path());
            int calls = 0;
            TransactionPlace place = Place();
            // The counter moves only for the kind under test, because the first comparison cuts
            // the rest short. With failAt 3 the third such call fails and the fourth goes through
            // again, so the rollback has working calls after the single failure.
            place.InjectFault = [&](TransactionFault where) {
                return where == c.where && ++calls == failAt ? c.error : 0;
            };
            const std::string failure = TryTransaction(place);
            // Fewer calls than failAt means no fault was injected: with 5 calls in all, round 6
            // ends here. That run must have committed without an error, and it closes the search
            // for this kind.
            if (calls < failAt) {
                passed = true;
                EXPECT_EQ(failure, "");
                continue;
            }
            ++failures;
            EXPECT_NE(failure.find(std::strerror(c.error)), std::string::npos) << failure;
            // After a failure nothing may be left to do: the tree is the old one, the journal is
            // gone, and a recovery finds no work.
            EXPECT_EQ(TreeListing(exe.Path()), oldTree) << failure;
            EXPECT_FALSE(Exists(JournalPath(staging.Path())));
            EXPECT_EQ(RecoverTransaction(Place()).Outcome, TransactionEnd::Kind::Nothing);
        }
        EXPECT_TRUE(passed);
        // At least two different calls of each kind must have failed, which shows that the hook is
        // reached and that more than the first call is covered.
        EXPECT_GE(failures, 2);
    }
}

TEST_F(InstallTransactionTest, AJournalNamingAPathOutsideIsSetAsideUntouched) {
    Scratch outside;
    // The path ends in a slash, so parent_path only drops that slash and filename gives the
    // folder's own name: /tmp/x/ becomes "../x". This leads to the outside folder because the
    // scratch folders lie side by side.
    const std::string up = "../" + fs::path(outside.Path()).parent_path().filename().string();
    struct Case {
        const char* name;
        std::function<void(InstallTransactionTest&)> plant;
    };
    const Case cases[] = {
        {"a path up and out",
         [&](InstallTransactionTest& t) {
             t.PlantJournal(t.exe / "app.cfg", {"add", up + "/victim"});
         }},
        {"an absolute path",
         [&](InstallTransactionTest& t) {
             t.PlantJournal(t.exe / "app.cfg", {"remove", outside / "victim", "aside/0/victim"});
         }},
        {"a set-aside place up and out",
         [&](InstallTransactionTest& t) {
             // The set-aside place is relative to the staging folder. In "aside/../../x/victim"
             // the first ".." only returns to staging and the second leaves it, so checking that
             // the path begins with "aside/" would not be enough.
             t.PlantJournal(t.exe / "app.cfg",
                            {"replace", "app.bin", "aside/../" + up + "/victim"});
         }},
        {"a path through a folder link",
         [&](InstallTransactionTest& t) {
             // The path "link/victim" has no ".." and is not absolute, so its text gives nothing
             // away. Only a look at the folders on the disk shows that it leads out.
             ASSERT_EQ(::symlink(outside.Path().c_str(), (t.exe / "link").c_str()), 0);
             t.PlantJournal(t.exe / "app.cfg", {"add", "link/victim"});
         }},
        {"a configuration file outside",
         [&](InstallTransactionTest& t) {
             t.PlantJournal(outside / "victim", {"add", "app.bin"});
         }},
        {"a settings file outside, for the keys",
         [&](InstallTransactionTest& t) {
             // PlantJournal writes a plan of five fields. This case needs three more, the settings
             // file and the old and new key names, together with a "keys" record that makes the
             // plan's settings file matter.
             std::ofstream(JournalPath(t.staging.Path()))
                 << JournalLine({"plan", t.exe / "app.cfg", "version", "1.0", "1.1",
                                 outside / "victim", "OLD", "NEW"}) +
                        JournalLine({"keys"}) + JournalLine({"commit"});
         }},
        {"a configuration file through a folder link",
         [&](InstallTransactionTest& t) {
             ASSERT_EQ(::symlink(outside.Path().c_str(), (t.exe / "link").c_str()), 0);
             t.PlantJournal(t.exe / "link/victim", {"add", "app.bin"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOld();
        WriteText(outside / "victim", "not the installation's");
        c.plant(*this);
        // The journal's text is saved now because the recovery must move it unchanged to the
        // refused name. The listing is taken after planting, so a link the case made is part of
        // the expected tree.
        const std::string journal = ReadText(JournalPath(staging.Path()));
        const std::string oldTree = TreeListing(exe.Path());

        const TransactionEnd end = RecoverTransaction(Place());
        EXPECT_EQ(end.Outcome, TransactionEnd::Kind::Refused) << end.Text;
        EXPECT_NE(end.Text.find("victim"), std::string::npos) << end.Text;
        EXPECT_EQ(ReadText(outside / "victim"), "not the installation's");
        EXPECT_FALSE(Exists(JournalPath(staging.Path())));
        EXPECT_EQ(ReadText(exe / kRefusedJournalName), journal);
        // The refused journal lies in the installation folder, so it has to go before the listing
        // can equal the earlier one.
        ASSERT_EQ(::unlink((exe / kRefusedJournalName).c_str()), 0);
        EXPECT_EQ(TreeListing(exe.Path()), oldTree);
        ::unlink((exe / "link").c_str());
    }
}

TEST_F(InstallTransactionTest, AStagingFolderThatIsALinkIsNotUsed) {
    MakeOld();
    Scratch elsewhere;
    WriteText(elsewhere / "victim", "not the installation's");
    // This journal has no commit record, so a recovery that followed the link would undo the "add"
    // and delete the installed app.bin. The check that app.bin still exists below depends on that.
    std::ofstream(elsewhere / kJournalFileName)
        << JournalLine({"plan", "", "", "1.0", "1.1"}) + JournalLine({"add", "app.bin"});
    const std::string link = exe / "staging";
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), link.c_str()), 0);
    TransactionPlace place = Place();
    // With a slash at the end, lstat looks through a link at the folder behind it. A check for a
    // link therefore has to deal with the slash first, and this is the form in which the folder is
    // passed.
    place.StagingFolder = link + "/";

    const TransactionEnd end = RecoverTransaction(place);
    EXPECT_EQ(end.Outcome, TransactionEnd::Kind::Refused) << end.Text;
    EXPECT_TRUE(Exists(exe / "app.bin"));
    // Unlike a journal refused for its paths, this one is not moved away, as it belongs to a
    // folder the installation does not own.
    EXPECT_TRUE(Exists(elsewhere / kJournalFileName));
    std::string error;
    EXPECT_FALSE(TInstallTransaction::Begin(place, {}, error));
    EXPECT_NE(error.find("is a link"), std::string::npos) << error;
}

TEST_F(InstallTransactionTest, AFolderLinkOutOfTheInstallationStopsTheUpgradeBeforeAnyChange) {
    Scratch outside;
    struct Case {
        const char* name;
        std::function<void(InstallTransactionTest&)> arrange;
        std::string named;  // the link the failure names
    };
    const Case cases[] = {
        {"a folder of the release",
         [&](InstallTransactionTest& t) {
             // The real folder moves out and a link takes its place, so reading through the old
             // path still works and only a check for links can notice. The rename needs both
             // scratch folders on one file system.
             ASSERT_EQ(std::rename((t.exe / "data").c_str(), (outside / "data").c_str()), 0);
             ASSERT_EQ(::symlink((outside / "data").c_str(), (t.exe / "data").c_str()), 0);
         },
         "data\""},
        {"the configuration file",
         [&](InstallTransactionTest& t) {
             ASSERT_EQ(std::rename((t.exe / "app.cfg").c_str(), (outside / "app.cfg").c_str()), 0);
             ASSERT_EQ(::symlink((outside / "app.cfg").c_str(), (t.exe / "app.cfg").c_str()), 0);
         },
         "app.cfg\""},
        {"the folder of an obsolete file",
         [&](InstallTransactionTest& t) {
             // Two links are made: exe/old leads to the outside folder, and obsolete.txt points
             // through it to the moved file. Setting aside "old/obsolete.txt" would thus take a
             // file out of a folder that is not part of the installation.
             ASSERT_EQ(::mkdir((outside / "old").c_str(), 0755), 0);
             ASSERT_EQ(std::rename((t.exe / "obsolete.txt").c_str(),
                                   (outside / "old/obsolete.txt").c_str()), 0);
             ASSERT_EQ(::symlink((outside / "old").c_str(), (t.exe / "old").c_str()), 0);
             ASSERT_EQ(::symlink("old/obsolete.txt", (t.exe / "obsolete.txt").c_str()), 0);
         },
         "old\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RunCommand("rm -rf " + test::Quote(outside.Path()) + "*");
        MakeOld();
        c.arrange(*this);
        // Taken after the arrangement, so the later comparison finds anything written, moved or
        // removed through the link.
        const std::string outsideTree = TreeListing(outside.Path());
        std::string failure;
        if (c.named == "old\"") {
            // The list's removal names the file by a path through the link.
            std::string error;
            auto transaction = TInstallTransaction::Begin(Place(), {}, error);
            ASSERT_TRUE(transaction) << error;
            EXPECT_FALSE(transaction->SetAside(exe / "old/obsolete.txt"));
            failure = transaction->SetAsideError();
            // SetAside only refuses the one file and leaves the transaction open, so it has to be
            // ended here before the check that no journal remains.
            transaction->RollBack();
        } else {
            failure = TryTransaction(Place());
        }
        EXPECT_NE(failure.find(c.named), std::string::npos) << failure;
        EXPECT_NE(failure.find("is a link that leads outside"), std::string::npos) << failure;
        EXPECT_EQ(TreeListing(outside.Path()), outsideTree);
        EXPECT_FALSE(Exists(JournalPath(staging.Path())));
        // In the excluded case app.cfg is itself a link to the outside file, and the comparison of
        // the outside tree already covers its text.
        if (c.named != "app.cfg\"") {
            EXPECT_EQ(ReadText(exe / "app.cfg").find("version=1.1"), std::string::npos);
        }
    }
}

TEST_F(InstallTransactionTest, ARollBackPutsRemovalsAndReplacedFilesBack) {
    MakeOld();
    const std::string oldTree = TreeListing(exe.Path());
    std::string error;
    auto transaction =
        TInstallTransaction::Begin(Place(), {exe / "app.cfg", "version", "1.0", "1.1"}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->SetAside(exe / "old folder"));
    // A path that does not exist is refused without ending the transaction; the move below still
    // succeeds.
    EXPECT_FALSE(transaction->SetAside(exe / "missing"));
    EXPECT_FALSE(transaction->SetAside(staging.Path()));  // never into itself
    ASSERT_TRUE(transaction->MoveIn(staging / "release/", [](const std::string&) { return true; })
                    .Moved);
    EXPECT_EQ(transaction->RollBack().Outcome, TransactionEnd::Kind::RolledBack);
    // Equal listings mean more than restored files: the added ones, such as lib/libnew.so and
    // new/deep/readme.txt, must be gone again too.
    EXPECT_EQ(TreeListing(exe.Path()), oldTree);
    EXPECT_FALSE(Exists(JournalPath(staging.Path())));
}

TEST_F(InstallTransactionTest, AFailedPutBackKeepsTheOldCopyAndItsJournalUntilRecovered) {
    MakeOld();
    const std::string oldTree = TreeListing(exe.Path());
    std::string error;
    // An empty change leaves the configuration file out of the plan, so this test is about moved
    // files alone.
    auto transaction = TInstallTransaction::Begin(Place(), {}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->MoveIn(staging / "release/", [](const std::string&) { return true; })
                    .Moved);
    // Something takes the place of a replaced file, so its old copy cannot go back.
    ASSERT_EQ(::unlink((exe / "app.bin").c_str()), 0);
    // A file cannot be renamed onto a folder, so putting app.bin back fails for certain, while the
    // other replaced files can still go back.
    ASSERT_EQ(::mkdir((exe / "app.bin").c_str(), 0755), 0);

    const TransactionEnd end = transaction->RollBack();
    ASSERT_EQ(end.Outcome, TransactionEnd::Kind::Failed);
    EXPECT_NE(end.Text.find("app.bin"), std::string::npos) << end.Text;
    EXPECT_NE(end.Text.find("the old copy is kept as "), std::string::npos) << end.Text;
    EXPECT_TRUE(HasUnfinishedTransaction(staging.Path()));
    // No clean-up, no new download and no second transaction removes what the journal needs.
    EXPECT_FALSE(TInstallTransaction::Begin(Place(), {}, error));
    // The rollback does not stop at the file it cannot restore: libx.so has its old 50000 letters
    // and ending again.
    EXPECT_EQ(ReadText(exe / "lib/libx.so"), std::string(50000, 'L') + "library");

    // With the folder gone, the recovery works from the kept journal and old copy. It must accept
    // records the first rollback had already undone, such as the one for libx.so.
    ASSERT_EQ(::rmdir((exe / "app.bin").c_str()), 0);
    EXPECT_EQ(RecoverTransaction(Place()).Outcome, TransactionEnd::Kind::RolledBack);
    EXPECT_EQ(TreeListing(exe.Path()), oldTree);
}

TEST_F(InstallTransactionTest, AJournalCutShortOrDamagedEndsAtItsLastWholeRecord) {
    // The path holds a tab, a line break and a percent sign. Written as they are, the first two
    // would split the field or the line, so reading the path back unchanged shows that the journal
    // escapes them.
    const std::string whole = JournalLine({"plan", "/x/app.cfg", "version", "1.0", "1.1"}) +
                              JournalLine({"replace", "a\tb\nc%d", "aside/1"}) +
                              JournalLine({"commit"});
    auto contents = ParseJournal(whole);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->Committed());
    // The plan is held apart in its own member, so the three lines give two records: the
    // replacement and the commit.
    ASSERT_EQ(contents->Records.size(), 2u);
    EXPECT_EQ(contents->Records[0].Path, "a\tb\nc%d");
    EXPECT_EQ(contents->Plan.NewVersion, "1.1");

    // Only the last byte is missing, yet the commit no longer counts. A commit that was not
    // written to its end must lead to a rollback.
    contents = ParseJournal(whole.substr(0, whole.size() - 1));  // the commit cut short
    ASSERT_TRUE(contents);
    EXPECT_FALSE(contents->Committed());
    std::string damaged = whole;
    // One letter changes, "aside/1" to "Xside/1", and the line still has its form. The record must
    // be dropped all the same, and the intact commit after it as well, because nothing behind a
    // damaged record may be used.
    damaged[whole.find("aside/1")] = 'X';
    contents = ParseJournal(damaged);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->Records.empty());
    // After a crash a file may have its length but only zeros in it. Without a readable plan there
    // is no journal at all, so the parser returns nothing instead of an empty one.
    EXPECT_FALSE(ParseJournal(std::string(40, '\0')));
}

}  // namespace
