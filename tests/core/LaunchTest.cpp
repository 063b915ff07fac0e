/*
 * Starts a recording helper through LaunchManagedApplication and checks what the started process
 * reports about itself: arguments, working folder, nice value, session, signal masks and open
 * descriptors. A test fills the global UpdaterState, launches, and then waits for the record file,
 * because the launched process writes it in its own time and is no child the test could wait for.
 * Launches that must not happen are checked through the returned outcome and reason, and through a
 * record that stays absent or holds one launch.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "LaunchRecord.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "core/Folders.h"
#include "core/Launch.h"
#include "core/UpdaterState.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Installs the recording helper as the managed application inside a folder with blanks.
class LaunchTest : public ::testing::Test {
  protected:
    // UpdaterState is global, so it is replaced first; otherwise one test's parameters or priority
    // would leak into the next. The blanks and quotes in ExeDir expose code that would split or
    // unquote a path as if it were part of a command line.
    void SetUp() override {
        UpdaterState = TUpdaterState();
        UpdaterState.ExeDir = dir_.Path() + "/my install \"dir\"/";
        fs::create_directories(UpdaterState.ExeDir + "bin");
        fs::create_directories(UpdaterState.ExeDir + "work dir");
        fs::copy_file(RW_RECORDER_PATH, UpdaterState.ExeDir + "bin/recorder");
        UpdaterState.MainProgram = "bin/recorder";
        UpdaterState.MainDirectory = "work dir";
        // Code 2 is nice 0, which the tests that leave the priority alone rely on.
        UpdaterState.ProcessPriority = 2;
        ::setenv("RW_RECORD_FILE", RecordPath().c_str(), 1);
    }
    // The launched helper learns this path from RW_RECORD_FILE, which SetUp puts into the
    // environment it inherits.
    std::string RecordPath() const { return dir_.Path() + "/record.txt"; }

    std::string WaitForRecord() const { return WaitForLaunchRecord(RecordPath()); }

    TempDir dir_;
};

TEST_F(LaunchTest, StartsProgramWithParametersFolderAndNoInheritedDescriptors) {
    // Quotes group words and are then dropped, but no shell is involved: $HOME has to arrive as
    // those five characters.
    UpdaterState.ProgramParameters = "-x \"two words\" 'a b' $HOME";
    // Signals the updater blocks or ignores are not the program's business.
    sigset_t blocked, previous;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // Blocked signals and ignored ones both survive exec, so the launcher has to reset them.
    // Signal n is bit n-1 of the recorded masks: SIGPIPE, number 13, left ignored would show as
    // 0x1000 in SigIgn. The old handler and mask are put back for the tests that follow.
    const auto oldPipeHandler = ::signal(SIGPIPE, SIG_IGN);
    LaunchManagedApplication();
    ::signal(SIGPIPE, oldPipeHandler);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    const std::string record = WaitForRecord();
    const std::string expected =
        "arg=" + UpdaterState.ExeDir +
        "bin/recorder\narg=-x\narg=two words\narg=a b\narg=$HOME\ncwd=" + UpdaterState.ExeDir +
        "work dir\nnice=0\nsession_leader=yes\n"
        "SigBlk=0000000000000000\nSigIgn=0000000000000000\n"
        "fd=0\nfd=1\nfd=2\n";
    // The whole record is compared, so an inherited descriptor fails the test by adding a line
    // after "fd=2".
    EXPECT_EQ(record, expected);
    // The program belongs to init, not to us: nothing is left for us to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means that no child exists at all; one that was still running would have made waitpid
    // return 0.
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(LaunchTest, EmptyParametersAndFolderStartInTheInstallation) {
    UpdaterState.MainDirectory = "";
    LaunchManagedApplication();
    const std::string record = WaitForRecord();
    // ExeDir ends in a slash and the recorded working folder does not, so the last character is
    // cut off before comparing.
    EXPECT_NE(
        record.find("cwd=" + UpdaterState.ExeDir.substr(0, UpdaterState.ExeDir.size() - 1) + "\n"),
        std::string::npos)
        << record;
    EXPECT_EQ(record.find("arg=\n"), std::string::npos) << "no empty argument";
}

TEST_F(LaunchTest, PriorityCodesMapToNiceValues) {
    const struct {
        int code;
        int nice;
    } cases[] = {{1, 19}, {2, 0}, {6, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Without this the wait could be satisfied by the record of the previous round.
        fs::remove(RecordPath());
        UpdaterState.ProcessPriority = c.code;
        LaunchManagedApplication();
        EXPECT_NE(WaitForRecord().find("nice=" + std::to_string(c.nice) + "\n"), std::string::npos);
        // Above- and below-normal exist on every system this runs on: no downgrade.
        EXPECT_EQ(UpdaterState.ProcessPriority, c.code);
    }
}

// Negative nice values need a privilege. Without it the program must still start, at nice 0, while
// root has to get the exact value asked for.
TEST_F(LaunchTest, RaisedPriorityIsGrantedOrStartsAtNormal) {
    const struct {
        int code;
        int nice;
    } cases[] = {{5, -5}, {3, -10}, {4, -20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fs::remove(RecordPath());
        UpdaterState.ProcessPriority = c.code;
        LaunchManagedApplication();
        const std::string record = WaitForRecord();
        const bool raised =
            record.find("nice=" + std::to_string(c.nice) + "\n") != std::string::npos;
        const bool normal = record.find("nice=0\n") != std::string::npos;
        EXPECT_TRUE(raised || normal) << record;
        if (::geteuid() == 0) {
            EXPECT_TRUE(raised) << record;
        }
        // The configured code stays as it was even when the program had to start at normal
        // priority.
        EXPECT_EQ(UpdaterState.ProcessPriority, c.code);
    }
}

TEST_F(LaunchTest, LongCommandLinesArePassedWhole) {
    const std::string longArgument(3000, 'p');
    UpdaterState.ProgramParameters = longArgument;
    LaunchManagedApplication();
    EXPECT_NE(WaitForRecord().find("arg=" + longArgument + "\n"), std::string::npos);
}

TEST_F(LaunchTest, PriorityZeroOrBelowStartsNothing) {
    for (int code : {0, -1}) {
        UpdaterState.ProcessPriority = code;
        EXPECT_EQ(LaunchManagedApplication().outcome, TLaunchResult::Outcome::NotWanted);
    }
    // A launch that does happen afterwards is the only one recorded.
    UpdaterState.ProcessPriority = 2;
    UpdaterState.ProgramParameters = "last";
    LaunchManagedApplication();
    EXPECT_NE(WaitForRecord().find("arg=last\n"), std::string::npos);
    // This wait is meant to run out: it gives a launch wrongly made for 0 or -1 time to add its
    // record late.
    EXPECT_FALSE(
        WaitUntil([&] { return CountLaunches(ReadFile(RecordPath())) > 1; }, kLateLaunchPatience));
    EXPECT_EQ(CountLaunches(ReadFile(RecordPath())), 1u);
}

// The updater's own arguments (a shortcut's files) reach the application after its
// parameters, whatever they look like.
TEST_F(LaunchTest, PassedArgumentsFollowTheParameters) {
    UpdaterState.ProgramParameters = "--open";
    // These are handed over as they are, unlike ProgramParameters: the blank does not split, %F
    // and $HOME are not expanded, and the empty string stays an argument of its own, recorded as
    // "arg=".
    UpdaterState.PassedArguments = {"/home/u/my file.txt", "--check", "%F", "$HOME", ""};
    EXPECT_TRUE(LaunchManagedApplication().Started());
    const std::string record = WaitForRecord();
    EXPECT_EQ(record.substr(0, record.find("cwd=")),
              "arg=" + UpdaterState.ExeDir +
                  "bin/recorder\narg=--open\narg=/home/u/my file.txt\narg=--check\narg=%F\n"
                  "arg=$HOME\narg=\n");
}

TEST_F(LaunchTest, WhatKeepsTheApplicationFromStartingIsNamed) {
    // With no execute bit set, exec is refused even to root, so this case does not depend on who
    // runs the tests.
    WriteFile(UpdaterState.ExeDir + "bin/data.txt", "not a program");
    const std::string settings = " in " + ExeFileNameWithExtension(".ini");
    const std::string dir = UpdaterState.ExeDir;
    const struct {
        const char* name;
        const char* program;
        const char* folder;
        const char* parameters;
        std::string why;
    } cases[] = {
        {"missing", "bin/none", "work dir", "",
         "The program: " + dir + "bin/none named by main_program" + settings + " does not exist."},
        {"a folder", "bin", "work dir", "",
         "The program: " + dir + "bin named by main_program" + settings +
             " is a folder, not a program."},
        {"not a program", "bin/data.txt", "work dir", "",
         "The program: " + dir + "bin/data.txt named by main_program" + settings +
             " cannot be started: Permission denied."},
        {"empty", "", "work dir", "",
         "No program to start: main_program" + settings + " is empty."},
        {"no working folder", "bin/recorder", "nowhere", "",
         "The working folder: " + dir + "nowhere named by main_directory" + settings +
             " is not a folder."},
        {"open quote", "bin/recorder", "work dir", "\"open",
         "The parameters program_parameters" + settings +
             " leave a quote open or end in a lone backslash."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterState.MainProgram = c.program;
        UpdaterState.MainDirectory = c.folder;
        UpdaterState.ProgramParameters = c.parameters;
        const TLaunchResult result = LaunchManagedApplication();
        EXPECT_EQ(result.outcome, TLaunchResult::Outcome::Failed);
        EXPECT_EQ(result.why, c.why);
    }
    // The settings still hold the last case's open quote, yet the answer is NotWanted and not
    // Failed: the priority decides before the parameters matter.
    UpdaterState.ProcessPriority = 0;
    EXPECT_EQ(LaunchManagedApplication().outcome, TLaunchResult::Outcome::NotWanted);
    EXPECT_FALSE(fs::exists(RecordPath()));
}

}  // namespace
