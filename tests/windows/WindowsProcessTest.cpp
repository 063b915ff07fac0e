// Starting the managed application on Windows: CreateProcessW with a command line that the
// program's C runtime splits back into the same words, its folder and its priority class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "platform/Process.h"

namespace {

// The recorder's record, once it has been written.
std::string RecordOf(const TempDir& dir, const std::vector<std::string>& argv,
                     TProcessPriority priority) {
    const std::string record = dir / "record.txt";
    _putenv_s("RW_RECORD_FILE", record.c_str());
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a string does not allow.
    EXPECT_TRUE(StartDetachedProcess(argv, dir.Path(), priority));
    // A detached start leaves nothing to wait on, so the file is polled. The recorder puts
    // priority= last, so once it is there the arguments and the folder are too. After 30 seconds
    // whatever was written is returned, and the caller's checks fail on it.
    WaitUntil([&] { return ReadFile(record).find("priority=") != std::string::npos; },
              std::chrono::seconds(30));
    return ReadFile(record);
}

}  // namespace

TEST(WindowsProcess, EveryWordArrivesAsItWasGiven) {
    TempDir dir;
    // Each word breaks a simpler way of joining: "two words" splits without quotes, the empty one
    // vanishes unless written as a pair of quotes, and backslashes before a quote must be doubled
    // or they would escape it. The last word has to survive the way from UTF-8 to wide characters
    // and back.
    const std::vector<std::string> words = {
        "plain", "two words", "", "quote\"inside", "trailing\\", "back\\\\slashes\\\"quoted",
        "tab\there", "caf\xC3\xA9"};
    std::vector<std::string> argv = {RW_RECORDER_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    std::string expected;
    for (const std::string& word : words) expected += "arg=" + word + "\n";
    const std::string record = RecordOf(dir, argv, TProcessPriority::Normal);
    // Only the start is compared, as the folder and priority lines follow the arguments. The
    // program's own path is not in the record, because the recorder begins at argument 1.
    EXPECT_EQ(record.substr(0, expected.size()), expected);
    EXPECT_NE(record.find("priority=normal"), std::string::npos) << record;
}

TEST(WindowsProcess, TheProgramRunsInTheFolderAtThePriorityClassAsked) {
    const std::pair<TProcessPriority, const char*> cases[] = {
        {TProcessPriority::Idle, "idle"},
        {TProcessPriority::BelowNormal, "below_normal"},
        {TProcessPriority::AboveNormal, "above_normal"},
        {TProcessPriority::High, "high"},
    };
    for (const auto& [priority, name] : cases) {
        // A new folder for each case, so that the record of the case before cannot end the wait at
        // once.
        TempDir dir;
        const std::string record = RecordOf(dir, {RW_RECORDER_PATH}, priority);
        // Searching with "priority=" in front keeps "normal" from matching inside "below_normal".
        EXPECT_NE(record.find(std::string("priority=") + name), std::string::npos) << record;
        EXPECT_NE(record.find("cwd="), std::string::npos) << record;
    }
}

TEST(WindowsProcess, RealTimeStartsAtRealTimeOrWhatTheSystemGrants) {
    TempDir dir;
    const std::string record = RecordOf(dir, {RW_RECORDER_PATH}, TProcessPriority::Realtime);
    // Windows gives the real-time class only to a process holding the privilege to raise
    // scheduling priority. Otherwise the start still succeeds, at the high class.
    EXPECT_TRUE(record.find("priority=realtime") != std::string::npos ||
                record.find("priority=high") != std::string::npos)
        << record;
}

TEST(WindowsProcess, AMissingProgramOrFolderIsAFailure) {
    TempDir dir;
    EXPECT_FALSE(StartDetachedProcess({dir / "missing.exe"}, dir.Path(), TProcessPriority::Normal));
    EXPECT_FALSE(StartDetachedProcess({RW_RECORDER_PATH}, dir / "no-folder", TProcessPriority::Normal));
    // An empty list names no program, so it must be reported as a failure like the two before.
    EXPECT_FALSE(StartDetachedProcess({}, dir.Path(), TProcessPriority::Normal));
    EXPECT_GT(CurrentProcessId(), 0);
}

TEST(WindowsProcess, AWatchedProgramTellsItsExitStatus) {
    TempDir dir;
    const char* root = std::getenv("SystemRoot");
    const std::string shell = std::string(root ? root : "C:\\windows") + "\\system32\\cmd.exe";
    // Status 3 shows that the number comes through unchanged and that a nonzero status does not
    // count as a crash.
    for (const int status : {0, 3}) {
        SCOPED_TRACE(status);
        auto program = TWatchedProcess::Start({shell, "/c", "exit " + std::to_string(status)},
                                              dir.Path(), TProcessPriority::Normal);
        ASSERT_TRUE(program);
        const auto end =
            program->WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        // An empty result means the deadline passed without an end being seen, so it is checked
        // before the fields are read.
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->Crashed);
        EXPECT_EQ(end->Code, status);
    }
}
