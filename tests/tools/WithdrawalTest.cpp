// A withdrawn release end to end: rw-publish publishes 1.0 and 1.1 of Demo and withdraws 1.1,
// nginx serves the site on loopback, and the updater's real release check and steps take
// installations of 1.1 back to 1.0, from the restore point or from the download; other
// installations, and statements a server replays without the key, change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ReleaseFixtures.h"
#include "TestPeers.h"
#include "UpdaterAgainstSite.h"
#include "core/DeclinedVersion.h"
#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/MainThreadQueue.h"
#include "release/RolloutShare.h"
#include "updateclient/ReleaseCheck.h"
#include "upgrade/PreviousVersion.h"
#include "upgrade/UpgradeSettings.h"
#include "upgrade/UpgradeSteps.h"

namespace {

namespace fs = std::filesystem;
using test::Publish;
using test::Quote;
using test::ReadText;
using test::RunCommand;
using test::Scratch;
using test::WriteText;

// The release's files as installed: the listing without the updater's own files.
std::string ReleaseListing(const std::string& root) {
    std::istringstream lines(test::TreeListing(root));
    std::string line, kept;
    while (std::getline(lines, line)) {
        const auto dot = line.find("  ./");
        const std::string path = dot == std::string::npos ? line : line.substr(dot + 4);
        bool own = false;
        for (const std::string& name :
             {std::string("app.cfg"), std::string("actionlist.ini"), std::string(".renew-warden"),
              ExeFileName()})
            own = own || path.starts_with(name);
        if (!own) kept += line + "\n";
    }
    return kept;
}

class WithdrawalTest : public ::testing::Test {
  public:
    WithdrawalTest()
        : nginx("    root " + site.Path() + ";\n    default_type text/plain;\n" +
                "    location = /update.php {\n"
                "        try_files /served/request$arg_request.txt =404;\n    }\n") {}

    void SetUp() override {
        UpdaterState = TUpdaterState{};
        Publish("keygen --no-password -o " + Quote(keys / "k"));
        publicKey = ReadText(keys / "k.pub");
        publicKey = publicKey.substr(publicKey.find('\n') + 1);
        publicKey = publicKey.substr(0, publicKey.find('\n'));
        for (const std::string version : {"1.0", "1.05", "1.1", "1.2"}) {
            WriteText(sources / (version + "/bin/app"), "#!/bin/sh\necho " + version + "\n", 0755);
            WriteText(sources / (version + "/data/common.txt"), "common");
        }
        WriteText(sources / "1.1/new.txt", "only in 1.1");
        WriteText(sources / "notes.txt", "notes\n");
    }
    ~WithdrawalTest() override {
        MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
        UpdaterState = TUpdaterState{};
    }

    void Pack(const std::string& app, const std::string& version) {
        Publish("pack --app " + app + " --version " + version + " --date today --notes " +
                Quote(sources / "notes.txt") + " --key " + Quote(keys / "k.key") +
                " --download-server " + nginx.Url("") + " " + Quote(sources / version) +
                " -o " + Quote(site.Path()));
    }
    void Withdraw(const std::string& app, const std::string& version) {
        Publish("withdraw --app " + app + " --version " + version + " --key " +
                Quote(keys / "k.key") + " -o " + Quote(site.Path()));
    }
    // The update server answers from site/<folder> as it is now.
    void Serve(const std::string& folder) {
        const fs::path served = fs::path(site.Path()) / folder;
        fs::remove(served / "request3.txt");
        fs::remove(served / "request4.txt");
        fs::create_symlink("request3.ini", served / "request3.txt");
        fs::create_symlink("request3.ini.minisig", served / "request4.txt");
        fs::remove(site / "served");
        fs::create_symlink(served, site / "served");
    }
    // A copy of what site/demo answers now, for a server to replay later.
    void Capture(const std::string& folder) {
        for (const char* file : {"request1.txt", "request3.ini", "request3.ini.minisig"})
            WriteText(site / (folder + "/" + file), ReadText(site / (std::string("demo/") + file)));
    }

    // A fresh installation of `version` in `folder`, with the updater's settings.
    void Install(const Scratch& folder, const std::string& version, bool keepPrevious = true) {
        exe = folder.Path();
        RunCommand("cp -a " + Quote(sources / version) + "/. " + Quote(exe));
        WriteText(exe + "app.cfg", "[RenewWarden]\r\nversion=" + version + "\r\n");
        WriteText(exe + ExeFileNameWithExtension(".ini"),
                  "[application]\ncheck_release=1\nname=Demo\nmain_program=bin/app\n"
                  "filename_config=app.cfg\nparam_appli_version=version\nkeep_previous=" +
                      std::string(keepPrevious ? "1" : "0") + "\n[server]\nserver_addr1=" +
                      nginx.Url("") +
                      "\ninternet_option_connect_timeout=5\nINTERNET_OPEN_TYPE=1\n"
                      "link_for_update=/update.php\nrelease_public_key=" + publicKey + "\n");
    }
    // The start's release check on the installation; `withdrawn` gets what it goes back from.
    bool Check() {
        TManageCheck check({[this] { return exe; }, nginx.Url("/probe")});
        check.WithdrawalFault = WithdrawalOfInstalledFault;
        check.RolloutShareOf = SignedRolloutShare;
        const bool offered = check.IsNewReleaseAvailable();
        withdrawn = check.Withdrawn;
        refused = check.OlderRefused;
        return offered;
    }
    // "Update now" on what the last check offered, or on `version` when given; the status.
    std::string Upgrade(const std::string& version = "") {
        TUpgradeSettings settings = UpgradeSettingsOf(UpdaterState);
        if (!version.empty()) settings.ReleaseVersion = version;
        settings.TempFolder = temp.Path();
        test::NoWindows windows;
        test::SilentView view;
        TUpgradeSteps steps(settings, windows);
        TUpgradeProcedure(view).Run(steps);
        return view.text;
    }
    std::string Installed() const { return ReadText(exe + "app.cfg"); }

    Scratch keys, sources, site, temp;
    std::string exe, publicKey, withdrawn, refused;
    NginxServer nginx;
};

TEST_F(WithdrawalTest, InstallationsOfTheWithdrawnReleaseGoBackAndOthersSeeNothing) {
    Pack("Demo", "1.0");
    Pack("Demo", "1.1");
    Serve("demo");
    // Two installations of 1.0 take 1.1; one keeps no restore point.
    Scratch kept, unkept, untouched;
    for (const Scratch* folder : {&kept, &unkept}) {
        Install(*folder, "1.0", folder == &kept);
        ASSERT_TRUE(Check());
        ASSERT_NE(Upgrade().find("Done successfuly"), std::string::npos);
        ASSERT_EQ(ReleaseListing(exe), ReleaseListing(sources / "1.1"));
    }
    ASSERT_TRUE(fs::exists(kept / ".renew-warden-previous"));
    ASSERT_FALSE(fs::exists(unkept / ".renew-warden-previous"));

    Withdraw("Demo", "1.1");
    Publish("verify " + Quote(site / "demo") + " --key " + Quote(keys / "k.pub"));

    // From the restore point: nothing is downloaded.
    Install(kept, "1.1");
    ASSERT_TRUE(Check());
    EXPECT_EQ(withdrawn, "1.1");
    EXPECT_EQ(UpdaterState.ReleaseVersion, "1.0");
    std::string status = Upgrade();
    EXPECT_NE(status.find("Version 1.1 was withdrawn by its publisher: going back to 1.0"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("Return to the previous version ...") , std::string::npos) << status;
    EXPECT_EQ(status.find("Download release"), std::string::npos) << status;
    EXPECT_EQ(ReleaseListing(exe), ReleaseListing(sources / "1.0"));
    EXPECT_NE(Installed().find("version=1.0"), std::string::npos);
    EXPECT_EQ(ReadText(exe + kDeclinedVersionName), "1.1\n");
    EXPECT_FALSE(Check());

    // Without a restore point: the full 1.0 is downloaded and installed.
    exe = unkept.Path();
    ASSERT_TRUE(Check());
    EXPECT_EQ(withdrawn, "1.1");
    status = Upgrade();
    EXPECT_NE(status.find("going back to 1.0"), std::string::npos) << status;
    EXPECT_NE(status.find("Download release"), std::string::npos) << status;
    EXPECT_NE(status.find("Done successfuly"), std::string::npos) << status;
    EXPECT_EQ(ReleaseListing(exe), ReleaseListing(sources / "1.0"));
    EXPECT_NE(Installed().find("version=1.0"), std::string::npos);
    EXPECT_EQ(ReadText(exe + kDeclinedVersionName), "1.1\n");
    EXPECT_FALSE(Check());

    // An installation of 1.0 sees nothing new.
    Install(untouched, "1.0");
    EXPECT_FALSE(Check());
    EXPECT_EQ(withdrawn, "");

    // A newer release is offered again to those that went back.
    Pack("Demo", "1.2");
    exe = kept.Path();
    EXPECT_TRUE(Check());
    EXPECT_EQ(UpdaterState.ReleaseVersion, "1.2");
}

TEST_F(WithdrawalTest, AKeylessServerReplayingAnotherWithdrawalChangesNothing) {
    // Genuine withdrawals: of Demo 1.05, and of the other application's 1.1.
    Pack("Demo", "1.0");
    Pack("Demo", "1.05");
    Withdraw("Demo", "1.05");
    Capture("replay-version");
    Pack("Other", "1.0");
    Pack("Other", "1.1");
    Withdraw("Other", "1.1");
    Pack("Demo", "1.1");
    Serve("demo");
    Scratch installation;
    Install(installation, "1.0");
    ASSERT_TRUE(Check());
    ASSERT_NE(Upgrade().find("Done successfuly"), std::string::npos);
    const std::string before = ReleaseListing(exe);

    for (const char* replayed : {"replay-version", "other"}) {
        SCOPED_TRACE(replayed);
        Serve(replayed);
        EXPECT_FALSE(Check());
        EXPECT_EQ(withdrawn, "");
        EXPECT_NE(refused.find(replayed == std::string("other") ? "app \"Other\""
                                                                : "withdraws 1.05, not 1.1"),
                  std::string::npos)
            << refused;
        // Even "Update now" on the offered version installs nothing.
        const std::string status = Upgrade("1.0");
        EXPECT_NE(status.find("Get action list ...                          : Failed"),
                  std::string::npos)
            << status;
        EXPECT_EQ(ReleaseListing(exe), before);
        EXPECT_NE(Installed().find("version=1.1"), std::string::npos);
        EXPECT_FALSE(fs::exists(exe + kDeclinedVersionName));
    }
}

}  // namespace
