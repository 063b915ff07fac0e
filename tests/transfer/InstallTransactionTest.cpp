// The installation as one transaction: a child process runs it and is killed with SIGKILL at
// every point a crash may hit (each journal record on the disk, and between the two renames
// of a replaced file); the recovery must then leave exactly the old or exactly the new tree,
// the version in the configuration file included. Also: a rollback whose put-back fails
// keeps the old copy and its journal, and nothing cleans them away.

#include "transfer/InstallTransaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "TransferTestSupport.h"
#include "transfer/StagingFolder.h"

namespace {

using test::ReadText;
using test::Scratch;
using test::TreeListing;
using test::WriteText;

class InstallTransactionTest : public ::testing::Test {
  protected:
    InstallTransactionTest() {
        setenv("XDG_DATA_HOME", (trash / "share").c_str(), 1);  // removed folders go here
    }
    ~InstallTransactionTest() override { unsetenv("XDG_DATA_HOME"); }

    // The installed version: files to replace, to remove, to keep, and the configuration.
    void MakeOld() {
        test::RunCommand("rm -rf " + test::Quote(exe.Path()) + "* " + test::Quote(exe / ".h*") +
                         " " + test::Quote(staging.Path()) + "*");
        test::MakeInstallationTree(exe.Path());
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

    TransactionPlace Place(std::function<void()> crashPoint = {}) const {
        return {exe.Path(), staging.Path(), true, std::move(crashPoint)};
    }

    // The whole upgrade's changes in one transaction.
    void RunTransaction(const TransactionPlace& place) const {
        std::string error;
        auto transaction = TInstallTransaction::Begin(
            place, {exe / "app.cfg", "version", "1.0", "1.1"}, error);
        ASSERT_TRUE(transaction) << error;
        EXPECT_TRUE(transaction->SetAside(exe / "obsolete.txt"));
        EXPECT_TRUE(transaction->SetAside(exe / "old folder"));
        const TreeMoveResult moved =
            transaction->MoveIn(staging / "release/", [](const std::string&) { return true; });
        ASSERT_TRUE(moved.Moved) << moved.ErrorText;
        const TransactionEnd end = transaction->Commit();
        ASSERT_EQ(end.Outcome, TransactionEnd::Kind::Committed) << end.Text;
    }

    Scratch exe, staging, trash;
};

TEST_F(InstallTransactionTest, AKillAtAnyPointRecoversToExactlyTheOldOrTheNewTree) {
    MakeOld();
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
        if (child == 0) {
            int reached = 0;
            RunTransaction(Place([&] {
                if (++reached == killAt) ::raise(SIGKILL);
            }));
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            finished = true;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        const TransactionEnd end = RecoverTransaction(Place());
        ASSERT_TRUE(end.Ok()) << end.Text;
        const std::string tree = TreeListing(exe.Path());
        if (tree == oldTree) {
            ++backward;
            EXPECT_NE(end.Outcome, TransactionEnd::Kind::Committed);
        } else {
            EXPECT_EQ(tree, newTree) << "neither the old nor the new tree";
            ++forward;
        }
        EXPECT_FALSE(Exists(JournalPath(staging.Path())));
        EXPECT_FALSE(Exists(staging / "aside"));
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(backward, 10);
    EXPECT_GT(forward, 1);
}

TEST_F(InstallTransactionTest, ARollBackPutsRemovalsAndReplacedFilesBack) {
    MakeOld();
    const std::string oldTree = TreeListing(exe.Path());
    std::string error;
    auto transaction =
        TInstallTransaction::Begin(Place(), {exe / "app.cfg", "version", "1.0", "1.1"}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->SetAside(exe / "old folder"));
    EXPECT_FALSE(transaction->SetAside(exe / "missing"));
    EXPECT_FALSE(transaction->SetAside(staging.Path()));  // never into itself
    ASSERT_TRUE(transaction->MoveIn(staging / "release/", [](const std::string&) { return true; })
                    .Moved);
    EXPECT_EQ(transaction->RollBack().Outcome, TransactionEnd::Kind::RolledBack);
    EXPECT_EQ(TreeListing(exe.Path()), oldTree);
    EXPECT_FALSE(Exists(JournalPath(staging.Path())));
}

TEST_F(InstallTransactionTest, AFailedPutBackKeepsTheOldCopyAndItsJournalUntilRecovered) {
    MakeOld();
    const std::string oldTree = TreeListing(exe.Path());
    std::string error;
    auto transaction = TInstallTransaction::Begin(Place(), {}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->MoveIn(staging / "release/", [](const std::string&) { return true; })
                    .Moved);
    // Something takes the place of a replaced file, so its old copy cannot go back.
    ASSERT_EQ(::unlink((exe / "app.bin").c_str()), 0);
    ASSERT_EQ(::mkdir((exe / "app.bin").c_str(), 0755), 0);

    const TransactionEnd end = transaction->RollBack();
    ASSERT_EQ(end.Outcome, TransactionEnd::Kind::Failed);
    EXPECT_NE(end.Text.find("app.bin"), std::string::npos) << end.Text;
    EXPECT_NE(end.Text.find("the old copy is kept as "), std::string::npos) << end.Text;
    EXPECT_TRUE(HasUnfinishedTransaction(staging.Path()));
    // No clean-up, no new download and no second transaction removes what the journal needs.
    EXPECT_FALSE(TInstallTransaction::Begin(Place(), {}, error));
    EXPECT_EQ(ReadText(exe / "lib/libx.so"), std::string(50000, 'L') + "library");

    ASSERT_EQ(::rmdir((exe / "app.bin").c_str()), 0);
    EXPECT_EQ(RecoverTransaction(Place()).Outcome, TransactionEnd::Kind::RolledBack);
    EXPECT_EQ(TreeListing(exe.Path()), oldTree);
}

TEST_F(InstallTransactionTest, AJournalCutShortOrDamagedEndsAtItsLastWholeRecord) {
    const std::string whole = JournalLine({"plan", "/x/app.cfg", "version", "1.0", "1.1"}) +
                              JournalLine({"replace", "a\tb\nc%d", "aside/1"}) +
                              JournalLine({"commit"});
    auto contents = ParseJournal(whole);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->Committed());
    ASSERT_EQ(contents->Records.size(), 2u);
    EXPECT_EQ(contents->Records[0].Path, "a\tb\nc%d");
    EXPECT_EQ(contents->Plan.NewVersion, "1.1");

    contents = ParseJournal(whole.substr(0, whole.size() - 1));  // the commit cut short
    ASSERT_TRUE(contents);
    EXPECT_FALSE(contents->Committed());
    std::string damaged = whole;
    damaged[whole.find("aside/1")] = 'X';
    contents = ParseJournal(damaged);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->Records.empty());
    EXPECT_FALSE(ParseJournal(std::string(40, '\0')));
}

}  // namespace
