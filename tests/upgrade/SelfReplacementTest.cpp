// Self-replacement with real processes: a stand-in updater process whose end the script
// waits for, a real program as the new executable, and the script run by /bin/sh.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "upgrade/SelfReplacement.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t Nobody = 65534;
const std::string OldProgram = "#!/bin/sh\necho old\n";

// Past the script's own 30-second bound for the updater's end.
constexpr auto kScriptPatience = 45s;

// True once the script has ended: it removes itself last.
bool ScriptEnded(const std::string& dir) {
    return WaitUntil([&] { return !fs::exists(dir + ReplacementScriptName); }, kScriptPatience);
}

// What the program prints when run with one argument.
std::string RunProgram(const std::string& path) {
    std::string output;
    RunCommand(Quote(path) + " swapped", &output);
    return output;
}

// A process that lives until Release, standing in for the updater whose end the script
// awaits. Run is called in the process itself (with its own pid) before it waits.
class StandIn {
  public:
    explicit StandIn(const std::function<int()>& run = [] { return 0; }) {
        int go[2];
        int result[2];
        if (::pipe(go) != 0 || ::pipe(result) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(result[0]);
            const int answer = run();
            (void)!::write(result[1], &answer, sizeof answer);
            char byte;
            (void)!::read(go[0], &byte, 1);
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(result[1]);
        release_ = go[1];
        if (::read(result[0], &answer_, sizeof answer_) != sizeof answer_) answer_ = -1;
        ::close(result[0]);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() { Release(); }
    pid_t Pid() const { return pid_; }
    int Answer() const { return answer_; }
    // Ends the process and reaps it, as the updater's parent would.
    void Release() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        ::waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    int answer_ = -1;
};

TEST(SelfReplacementTest, SwapsTheFilesOnceTheUpdaterHasEnded) {
    struct Case {
        std::string folder;
        std::string exe;
        std::string settings;
    };
    const Case cases[] = {
        {"Renew Warden", "Renew_Warden", "Renew_Warden.ini"},
        {"it's here", "My Updater.bin", "My Updater.ini"},
        {"dash", "-Updater", "-Updater.ini"},
    };
    TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string dir = temp.Path() + "/" + c.folder + "/";
        fs::create_directory(dir);
        WriteFile(dir + c.exe, OldProgram, 0750);
        WriteFile(dir + c.settings, "[application]\nname=old\n", 0644);
        // A real program, extracted without its execute bits.
        fs::copy_file("/bin/echo", dir + NewExecutableName);
        ASSERT_EQ(::chmod((dir + NewExecutableName).c_str(), 0644), 0);
        WriteFile(dir + NewSettingsName, "[application]\nname=new\n", 0644);

        StandIn updater;
        ASSERT_TRUE(StartSelfReplacement(dir, c.exe, updater.Pid(), true));
        // While the updater lives, the script waits and its files stay.
        EXPECT_FALSE(WaitUntil(
            [&] {
                return !fs::exists(dir + ReplacementScriptName) ||
                       ReadFile(dir + c.exe) != OldProgram;
            },
            300ms));
        EXPECT_TRUE(fs::exists(dir + ReplacementScriptName));
        EXPECT_EQ(ReadFile(dir + c.exe), OldProgram);

        updater.Release();
        ASSERT_TRUE(ScriptEnded(dir));
        EXPECT_EQ(RunProgram(dir + c.exe), "swapped\n");
        struct stat info {};
        ASSERT_EQ(::stat((dir + c.exe).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0750u);
        EXPECT_EQ(ReadFile(dir + c.settings), "[application]\nname=new\n");
        EXPECT_FALSE(fs::exists(dir + NewExecutableName));
        EXPECT_FALSE(fs::exists(dir + NewSettingsName));
    }
}

TEST(SelfReplacementTest, OnlyTheSettingsWhenOnlyTheyArrived) {
    TempDir temp;
    const std::string dir = temp.Path() + "/";
    WriteFile(dir + "Renew_Warden", OldProgram, 0755);
    WriteFile(dir + "Renew_Warden.ini", "old", 0644);
    WriteFile(dir + NewSettingsName, "new", 0644);

    const std::string script = SelfReplacementScript("Renew_Warden", 1, false, true, 0755);
    EXPECT_EQ(script.find("Renew_Warden.new"), std::string::npos);
    EXPECT_NE(script.find("mv -f -T -- 'Renew_Warden.config' 'Renew_Warden.ini' || moved=0\n"),
              std::string::npos);

    StandIn updater;
    ASSERT_TRUE(StartSelfReplacement(dir, "Renew_Warden", updater.Pid(), true));
    updater.Release();
    ASSERT_TRUE(ScriptEnded(dir));
    EXPECT_EQ(ReadFile(dir + "Renew_Warden"), OldProgram);
    EXPECT_EQ(ReadFile(dir + "Renew_Warden.ini"), "new");
}

TEST(SelfReplacementTest, NothingStartsUnlessAskedAndAFileArrived) {
    TempDir temp;
    const std::string dir = temp.Path() + "/";
    WriteFile(dir + "Renew_Warden", OldProgram, 0755);
    EXPECT_FALSE(StartSelfReplacement(dir, "Renew_Warden", ::getpid(), true));
    EXPECT_FALSE(fs::exists(dir + ReplacementScriptName));

    WriteFile(dir + NewExecutableName, "new", 0755);
    EXPECT_FALSE(StartSelfReplacement(dir, "Renew_Warden", ::getpid(), false));
    EXPECT_FALSE(fs::exists(dir + ReplacementScriptName));
    EXPECT_EQ(ReadFile(dir + "Renew_Warden"), OldProgram);
}

TEST(SelfReplacementTest, AFailedRenameKeepsTheOldFilesRunnable) {
    // In a sticky folder the unprivileged updater may delete its own old files but may not
    // move the new ones, which another user owns: deleting first would lose the old files.
    TempDir temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const std::string dir = temp.Path() + "/app/";
    fs::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    WriteFile(dir + "Renew_Warden", OldProgram, 0755);
    WriteFile(dir + "Renew_Warden.ini", "old", 0644);
    WriteFile(dir + NewExecutableName, "#!/bin/sh\necho new\n", 0644);
    WriteFile(dir + NewSettingsName, "new", 0644);
    for (const char* name : {"Renew_Warden", "Renew_Warden.ini"}) {
        ASSERT_EQ(::chown((dir + name).c_str(), Nobody, Nobody), 0);
    }

    StandIn updater([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
            return 2;
        }
        return StartSelfReplacement(dir, "Renew_Warden", ::getpid(), true) ? 1 : 0;
    });
    ASSERT_EQ(updater.Answer(), 1);
    updater.Release();
    ASSERT_TRUE(ScriptEnded(dir));

    EXPECT_EQ(RunProgram(dir + "Renew_Warden"), "old\n");
    EXPECT_EQ(ReadFile(dir + "Renew_Warden.ini"), "old");
    EXPECT_TRUE(fs::exists(dir + NewExecutableName));
    EXPECT_EQ(ReadFile(dir + NewSettingsName), "new");
}

// The script cut after each of its lines stands for a kill at that point; a start after it
// must complete what the script left, so every point ends with the new updater in place.
TEST(SelfReplacementTest, AScriptKilledAtAnyLineLeavesAReplacementTheNextStartCompletes) {
    TempDir temp;
    const std::string dir = temp.Path() + "/";
    const std::string script = SelfReplacementScript("Renew_Warden", 1, true, true, 0755);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = script.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(script.substr(0, end + 1));
    ASSERT_GT(lines.size(), 5u);
    StandIn ended;
    ended.Release();
    for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
        SCOPED_TRACE("killed after line " + std::to_string(cut));
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteFile(dir + "Renew_Warden", OldProgram, 0755);
        WriteFile(dir + "Renew_Warden.ini", "old", 0644);
        WriteFile(dir + NewExecutableName, "#!/bin/sh\necho new\n", 0644);
        WriteFile(dir + NewSettingsName, "new", 0644);
        ASSERT_TRUE(MarkReplacementPending(dir));
        std::string text = cut == 0 ? std::string() : lines[cut - 1];
        // The script's own wait is for a process that has ended.
        const std::size_t pid = text.find("kill -0 1 ");
        if (pid != std::string::npos) text.replace(pid, 10, "kill -0 " + std::to_string(ended.Pid()) + " ");
        WriteFile(dir + ReplacementScriptName, text, 0644);
        RunCommand("cd " + Quote(dir) + " && /bin/sh " + ReplacementScriptName);

        const bool pending = fs::exists(dir + PendingReplacementName);
        const bool replaced = ReadFile(dir + "Renew_Warden.ini") == "new" &&
                              RunProgram(dir + "Renew_Warden") == "new\n";
        EXPECT_TRUE(pending || replaced);
        CompletePendingReplacement(dir, "Renew_Warden");
        EXPECT_EQ(RunProgram(dir + "Renew_Warden"), "new\n");
        EXPECT_EQ(ReadFile(dir + "Renew_Warden.ini"), "new");
        EXPECT_FALSE(fs::exists(dir + PendingReplacementName));
        EXPECT_FALSE(fs::exists(dir + NewExecutableName));
        EXPECT_FALSE(fs::exists(dir + NewSettingsName));
        EXPECT_FALSE(fs::exists(dir + ReplacementScriptName));
    }
}

TEST(SelfReplacementTest, AFailedMoveKeepsTheRecordAndTheNewFileAndSaysSoInTheLog) {
    TempDir temp;
    const std::string dir = temp.Path() + "/";
    WriteFile(dir + "Renew_Warden", OldProgram, 0755);
    WriteFile(dir + "Renew_Warden.log", "== earlier run\n", 0600);
    // Something in the way that no rename replaces: a folder that is not empty.
    WriteFile(dir + "Renew_Warden.ini/held", "in the way", 0644);
    WriteFile(dir + NewSettingsName, "new", 0644);
    ASSERT_TRUE(MarkReplacementPending(dir));

    StandIn updater;
    ASSERT_TRUE(StartSelfReplacement(dir, "Renew_Warden", updater.Pid(), true));
    updater.Release();
    ASSERT_TRUE(ScriptEnded(dir));
    EXPECT_TRUE(fs::exists(dir + PendingReplacementName));
    EXPECT_EQ(ReadFile(dir + NewSettingsName), "new");
    EXPECT_NE(ReadFile(dir + "Renew_Warden.log").find("the next start tries again"),
              std::string::npos);

    // The next start fails the same way, keeps the record, and says why.
    EXPECT_NE(CompletePendingReplacement(dir, "Renew_Warden").find("cannot put"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir + PendingReplacementName));
    // Once the way is free, the start after completes it.
    fs::remove_all(dir + "Renew_Warden.ini");
    EXPECT_NE(CompletePendingReplacement(dir, "Renew_Warden").find("new settings in place"),
              std::string::npos);
    EXPECT_EQ(ReadFile(dir + "Renew_Warden.ini"), "new");
    EXPECT_FALSE(fs::exists(dir + PendingReplacementName));
}

}  // namespace
