// What the window tests of the release dialog and the start-up sequence share: a fresh
// UpdaterState, an installation folder with the recording helper as the managed
// application, and nginx as the update server answering request 2 from files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "LaunchRecord.h"
#include "TestPeers.h"
#include "core/UpdaterState.h"

class ReleaseDialogFixture : public ::testing::Test {
  protected:
    ReleaseDialogFixture() {
        UpdaterState = TUpdaterState{};
        std::filesystem::create_directories(InstallDir() + "bin");
        std::filesystem::copy_file(RW_RECORDER_PATH, InstallDir() + "bin/recorder");
        ::setenv("RW_RECORD_FILE", RecordPath().c_str(), 1);
        std::filesystem::create_directories(Root() / "replies" / "1");
        std::filesystem::create_directories(Root() / "replies" / "2");
    }
    ~ReleaseDialogFixture() override { UpdaterState = TUpdaterState{}; }

    std::filesystem::path Root() const { return dir.Path(); }
    std::string InstallDir() const { return Root().string() + "/install/"; }
    std::string RecordPath() const { return (Root() / "record.txt").string(); }

    // What the update server answers to request 2 (the description) and request 1 (release
    // version and date) for the application name.
    void SetDescription(const std::string& appName, const std::string& body) {
        std::ofstream(Root() / "replies" / "2" / appName, std::ios::binary) << body;
    }
    void SetRelease(const std::string& appName, const std::string& body) {
        std::ofstream(Root() / "replies" / "1" / appName, std::ios::binary) << body;
    }

    // UpdaterState as the release check leaves it when it found release 2.0.
    void FillState(const std::string& appName) {
        UpdaterState.ExeDir = InstallDir();
        UpdaterState.AppName = appName;
        UpdaterState.InstalledVersion = "1.0";
        UpdaterState.ReleaseVersion = "2.0";
        UpdaterState.ReleaseDate = "03/01/2008";
        UpdaterState.ActiveServer = nginx.Url("");
        UpdaterState.LinkForUpdate = "/update.php";
        UpdaterState.ConnectTimeout = 5;
        UpdaterState.OpenType = HttpAccess::Direct;
        UpdaterState.MainProgram = "bin/recorder";
        UpdaterState.ProcessPriority = 2;
    }

    // The helper's record once it has appeared, or empty after `patience`.
    std::string WaitForRecord(std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
        return WaitForLaunchRecord(RecordPath(), patience);
    }

    TempDir dir;
    NginxServer nginx{
        "default_type text/plain;\n"
        "location = /update.php {\n"
        "    root " +
        (Root() / "replies").string() +
        ";\n"
        "    try_files /$arg_request/$arg_appli_name =404;\n"
        "}\n"};
};
