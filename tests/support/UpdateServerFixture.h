// What the release-check tests share: a fresh UpdaterState, an installation folder with the
// updater's settings file and the managed application's configuration, and nginx as the
// update server (two script locations, a missing one and the probe address).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "core/Folders.h"
#include "core/UpdaterState.h"

class UpdateServerFixture : public ::testing::Test {
  protected:
    UpdateServerFixture() { UpdaterState = TUpdaterState{}; }
    ~UpdateServerFixture() override { UpdaterState = TUpdaterState{}; }

    struct Settings {
        std::string appName = "Newer";
        std::string installed = "1.0";
        std::string server1;
        std::string server2;
        int timeout = 5;
        int openType = 1;
        std::string proxy;
        std::string login;
        std::string password;
        int checkRelease = 1;
        std::string publicKey;  // release_public_key; the line is left out when empty
    };

    // Writes the settings file (named after this executable) and the configuration file.
    void WriteInstallation(const Settings& s) {
        const std::string exe = ExeFileName();
        WriteFile(dir / (exe.substr(0, exe.find_last_of('.')) + ".ini"),
                  "[application]\ncheck_release=" + std::to_string(s.checkRelease) +
                      "\nname=" + s.appName +
                      "\nfilename_config=app.cfg\nparam_appli_version=version\n"
                      "[server]\nserver_addr1=" +
                      s.server1 + "\nserver_addr2=" + s.server2 +
                      "\ninternet_option_connect_timeout=" + std::to_string(s.timeout) +
                      "\nINTERNET_OPEN_TYPE=" + std::to_string(s.openType) +
                      "\nPROXY_SERVER=" + s.proxy + "\nPROXY_LOGIN=" + s.login +
                      "\nPROXY_PASSWORD=" + s.password + "\nlink_for_update=/update.php\n" +
                      (s.publicKey.empty() ? "" : "release_public_key=" + s.publicKey + "\n"));
        WriteFile(dir / "app.cfg", "[RenewWarden]\r\nversion=" + s.installed + "\r\n");
    }

    std::string InstallDir() const { return dir.Path() + "/"; }
    std::string ProbeUrl() const { return nginx.Url("/probe"); }

    // How many requests nginx logged whose target starts with `prefix`, once `expected` of
    // them are there or two seconds have passed (nginx logs after answering).
    std::size_t RequestsTo(const std::string& prefix, std::size_t expected) const {
        std::size_t count = 0;
        WaitUntil(
            [&] {
                const std::vector<std::string> lines = nginx.RequestLines();
                count = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.starts_with("GET " + prefix);
                });
                return count >= expected;
            },
            std::chrono::seconds(2));
        return count;
    }

    TempDir dir;
    NginxServer nginx{R"(
    default_type text/plain;
    location = /s1/update.php {
        if ($arg_appli_name = "Newer") { return 200 "1.1;03/01/2008"; }
        if ($arg_appli_name = "Ten") { return 200 "1.10;03/01/2008"; }
        if ($arg_appli_name = "Dotted") { return 200 "1.0.1;03/01/2008"; }
        if ($arg_appli_name = "Same") { return 200 "1.0;03/01/2008\r\n"; }
        if ($arg_appli_name = "NoSemicolon") { return 200 "no version here"; }
        if ($arg_appli_name = "My%20App") { return 200 "2.0;;spaced"; }
        return 404;
    }
    location = /s2/update.php { return 200 "2.0;second"; }
    location = /probe { return 200 "probe"; }
    location / { return 404; }
)"};
};
