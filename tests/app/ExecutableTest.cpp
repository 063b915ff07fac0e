// The built updater, placed in an installation folder of its own, run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "LaunchRecord.h"
#include "TempDir.h"
#include "TestPeers.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

class ExecutableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_ = dir_.Path() + "/install dir/";
        fs::create_directories(install_ + "bin");
        fs::copy_file(RW_UPDATER_PATH, install_ + "Renew_Warden");
        fs::copy_file(RW_RECORDER_PATH, install_ + "bin/app");
        ::setenv("RW_RECORD_FILE", RecordPath().c_str(), 1);
    }
    std::string RecordPath() const { return dir_.Path() + "/record.txt"; }

    std::string StderrPath() const { return dir_.Path() + "/stderr.txt"; }

    // Runs the updater and returns its exit status, or nothing when it is still running
    // after the time limit (it is then killed). Its standard error goes to StderrPath().
    // Without a display, the variables that name one are taken from it.
    std::optional<int> RunUpdater(std::chrono::seconds limit = std::chrono::seconds(20),
                                  bool withoutDisplay = false) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (withoutDisplay) {
                for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
                    ::unsetenv(name);
            }
            const int err = ::open(StderrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
            const std::string program = install_ + "Renew_Warden";
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }

    std::string WaitForRecord(std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
        return WaitForLaunchRecord(RecordPath(), patience);
    }

    TempDir dir_;
    std::string install_;
};

TEST_F(ExecutableTest, CheckingOffStartsTheApplicationAndEnds) {
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\ncheck_release=0\r\nname=Demo\r\n"
                        "main_program=bin/app\r\nmain_directory=bin\r\n"
                        "program_parameters=--open \"my file.txt\"\r\nprocess_priority=6\r\n");
    const auto status = RunUpdater();
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_EQ(*status, 0);
    const std::string record = WaitForRecord();
    EXPECT_EQ(
        record.substr(0, record.find("nice=")),
        "arg=" + install_ + "bin/app\narg=--open\narg=my file.txt\ncwd=" + install_ + "bin\n");
    EXPECT_NE(record.find("nice=10\n"), std::string::npos) << record;
}

TEST_F(ExecutableTest, PriorityZeroStartsNothing) {
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\ncheck_release=0\r\nmain_program=bin/app\r\n"
                        "process_priority=0\r\n");
    const auto status = RunUpdater();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

TEST_F(ExecutableTest, PreparesTheConfigurationBeforeAskingTheServer) {
    // No server answers at this address, so the application is started afterwards.
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\nmain_program=bin/app\r\nfilename_config=app.cfg\r\n"
                        "param_appli_version=version\r\n[server]\r\n"
                        "server_addr1=http://127.0.0.1:9\r\nINTERNET_OPEN_TYPE=1\r\n"
                        "internet_option_connect_timeout=2\r\n");
    ReplaceFileContents(install_ + "app.cfg", "version=1.2\n");
    const auto status = RunUpdater();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(ReadFileBytes(install_ + "app.cfg"), "[RenewWarden]\r\nversion=1.2\n");
    EXPECT_NE(WaitForRecord().find("arg=" + install_ + "bin/app\n"), std::string::npos);
}

TEST_F(ExecutableTest, WithoutADisplayStartsTheApplicationAndSaysSoOnce) {
    // A release check would ask this server; without windows there is nothing to offer.
    FaultServer server;
    ReplaceFileContents(install_ + "Renew_Warden.ini",
                        "[application]\r\nmain_program=bin/app\r\nmain_directory=bin\r\n"
                        "program_parameters=one\r\nprocess_priority=2\r\n"
                        "filename_config=app.cfg\r\nparam_appli_version=version\r\n[server]\r\n"
                        "server_addr1=" +
                            server.Url("/") + "\r\nINTERNET_OPEN_TYPE=1\r\n");
    ReplaceFileContents(install_ + "app.cfg", "version=1.2\n");
    const auto status = RunUpdater(std::chrono::seconds(20), true);
    ASSERT_TRUE(status.has_value()) << "the updater did not end";
    EXPECT_EQ(*status, 0);
    const std::string record = WaitForRecord();
    EXPECT_EQ(record.substr(0, record.find("cwd=")), "arg=" + install_ + "bin/app\narg=one\n");

    const std::string errors = ReadFileBytes(StderrPath());
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("display"), std::string::npos) << errors;
    EXPECT_TRUE(server.RequestLines().empty());
    EXPECT_EQ(ReadFileBytes(install_ + "app.cfg"), "version=1.2\n");
}

TEST_F(ExecutableTest, WithoutADisplayNothingStartedEndsWithStatusOne) {
    struct Case {
        const char* name;
        const char* settings;  // none: the file is missing
        const char* error;     // on standard error after the first line
    };
    const Case cases[] = {
        {"settings missing", nullptr, "Renew_Warden.ini is missing!"},
        {"priority zero", "[application]\r\nmain_program=bin/app\r\nprocess_priority=0\r\n", ""},
        {"program missing", "[application]\r\nmain_program=bin/none\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install_ + "Renew_Warden.ini");
        if (c.settings) ReplaceFileContents(install_ + "Renew_Warden.ini", c.settings);
        const auto status = RunUpdater(std::chrono::seconds(20), true);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_FALSE(fs::exists(RecordPath()));
        const std::string errors = ReadFileBytes(StderrPath());
        EXPECT_NE(errors.find(c.error, errors.find('\n')), std::string::npos) << errors;
    }
}

}  // namespace
