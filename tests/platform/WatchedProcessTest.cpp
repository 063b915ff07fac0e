// A program started as our child to learn how it ends: its status, the signal that crashed
// it, a program that outlives the wait, and one that cannot be started.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "TempDir.h"
#include "platform/Process.h"

namespace {

using namespace std::chrono_literals;

std::optional<TProgramEnd> EndOf(const std::string& script, std::chrono::milliseconds wait) {
    TempDir dir;
    auto program = TWatchedProcess::Start({"/bin/sh", "-c", script}, dir.Path(),
                                          TProcessPriority::Normal);
    EXPECT_TRUE(program);
    if (!program) return std::nullopt;
    return program->WaitUntil(std::chrono::steady_clock::now() + wait);
}

TEST(WatchedProcess, TellsTheStatusOrTheSignalThatEndedIt) {
    const struct {
        const char* script;
        bool crashed;
        int code;
        bool failed;
    } cases[] = {
        {"exit 0", false, 0, false},
        {"exit 3", false, 3, true},
        {"kill -SEGV $$", true, 11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::optional<TProgramEnd> end = EndOf(c.script, 30s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->Crashed, c.crashed);
        EXPECT_EQ(end->Code, c.code);
        EXPECT_EQ(end->Failed(), c.failed);
    }
}

TEST(WatchedProcess, AProgramStillRunningAtTheDeadlineIsNoEnd) {
    EXPECT_FALSE(EndOf("sleep 5", 200ms));
}

TEST(WatchedProcess, AMissingProgramIsNotStarted) {
    TempDir dir;
    errno = 0;
    EXPECT_FALSE(TWatchedProcess::Start({dir.Path() + "/missing"}, dir.Path(),
                                        TProcessPriority::Normal));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
