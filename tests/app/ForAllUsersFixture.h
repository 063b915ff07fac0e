// An installation of "Demo" 1.0 with the built updater in it, and a user's download folder
// holding what the user's instance leaves there for the instance that installs: the signed
// action list of 1.1 and its staged release, signed by the installation's publisher.
#pragma once

#include <filesystem>
#include <string>

#include "ReleaseFixtures.h"
#include "release/ReleaseManifest.h"

namespace test {

class ForAllUsersFixture {
  public:
    ForAllUsersFixture() {
        std::filesystem::create_directories(install + "bin");
        std::filesystem::copy_file(RW_UPDATER_PATH, install + "Renew_Warden");
        WriteText(install + "bin/app", "old app", 0755);
        WriteText(install + "docs/readme.txt", "old readme");
        WriteText(install + "app.cfg", "[RenewWarden]\nversion=1.0\n");
        WriteText(install + "Renew_Warden.ini",
                  "[application]\nname=Demo\nmain_program=bin/app\nfilename_config=app.cfg\n"
                  "param_appli_version=version\nstart_watch=0\n[server]\nlink_for_update=/update.php\n"
                  "INTERNET_OPEN_TYPE=1\ninternet_option_connect_timeout=5\nrelease_public_key=" +
                      publisher.PublicKey() + "\n");
        Stage("1.1");
    }

    // The user's folder for release `version`, its archive holding `content` for bin/app; the
    // list names `server` as the download server.
    void Stage(const std::string& version, const std::string& content = "new app",
               const std::string& server = "http://127.0.0.1:9/dl") {
        const std::string staging = user + ".renew-warden-staging/";
        std::filesystem::create_directories(staging);
        WriteText(release + "bin/app", content, 0755);
        WriteText(release + "docs/readme.txt", "new readme");
        ASSERT_EQ(RunCommand("rm -f " + Quote(staging + "release.zip") + " && cd " +
                             Quote(release) + " && zip -q -r " + Quote(staging + "release.zip") +
                             " ."),
                  0);
        publisher.Sign(staging + "release.zip", false,
                       "timestamp:1\tfile:release.zip\tapp:Demo\tversion:" + version + "\thashed");
        const auto digest = FileDigestOf(staging + "release.zip");
        WriteText(user + "actionlist.ini",
                  "[release]\ndownload_server_adr1=" + server + "\nfiledir=/rel\n"
                  "filename1=release.zip\nfilesize1=" + std::to_string(digest->Size) +
                      "\nfilehash1=" + digest->Sha256 + "\n");
        publisher.Sign(user + "actionlist.ini", false,
                       "timestamp:1\tapp:Demo\tversion:" + version + "\tactionlist");
    }

    MinisignKey publisher;
    TempDir root;
    std::string install = root / "install dir/";
    std::string user = root / "user/";
    std::string release = root / "release/";
};

}  // namespace test
