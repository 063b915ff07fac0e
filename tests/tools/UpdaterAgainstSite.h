// Shared by the tests that run the updater's real steps against sites rw-publish made: the
// tool run as the publisher runs it, and windows and a dialog that show nothing.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SilentProgressWindows.h"
#include "ReleaseFixtures.h"
#include "upgrade/UpgradeSteps.h"

namespace test {

// Runs `rw-publish ARGUMENTS` without a password in the environment; its output. A failure
// fails the test.
inline std::string Publish(const std::string& arguments) {
    std::string output;
    const int status = RunCommand("env -u RW_PUBLISH_PASSWORD " + std::string(RW_PUBLISH) + " " +
                                      arguments + " 2>&1",
                                  &output);
    EXPECT_EQ(status, 0) << output;
    return output;
}

// Windows that show nothing: each download and archive job runs to its end.
using NoWindows = SilentProgressWindows;

// A dialog that keeps only its status lines.
struct SilentView : IUpgradeView {
    std::string text;
    void BeginUpgrade() override {}
    void ShowStatus(const std::string& t) override { text = t; }
    void SetDialogEnabled(bool) override {}
    void ShowDownloadSize(const std::string& s) override { size = s; }
    void EndUpgrade(TUpgradeEnd) override {}
    void CloseUpgrade() override {}
    std::string size;  // what the size label shows
};

}  // namespace test
