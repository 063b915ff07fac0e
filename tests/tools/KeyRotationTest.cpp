// A key rotation end to end: rw-publish signs Demo 1.0 with the old key, 1.1 with the old key
// handing on both keys, 1.2 with the new key; nginx serves the site, and the updater's real
// steps upgrade installations that trust the old key. The one that takes 1.1 learns the new
// key at the commit, keeps every other setting, and then takes 1.2; the one that missed 1.1
// refuses 1.2 and says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TestPeers.h"
#include "ReleaseFixtures.h"
#include "UpdaterAgainstSite.h"
#include "platform/MainThreadQueue.h"
#include "documents/ProfileFile.h"
#include "installation/InstallTransaction.h"
#include "upgrade/ActionList.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeSteps.h"

namespace {

namespace fs = std::filesystem;
using test::NoWindows;
using test::Publish;
using test::Quote;
using test::ReadText;
using test::Scratch;
using test::SilentView;
using test::WriteText;

std::string KeyLineOf(const std::string& pubFile) {
    const std::string text = ReadText(pubFile);
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

class KeyRotationTest : public ::testing::Test {
  public:
    KeyRotationTest()
        : nginx("    root " + site.Path() + ";\n    default_type text/plain;\n" +
                "    location = /update.php {\n"
                "        try_files /demo/request$arg_request.txt =404;\n    }\n") {}

    void SetUp() override {
        Publish("keygen --no-password -o " + Quote(keys / "old"));
        Publish("keygen --no-password -o " + Quote(keys / "new"));
        oldKey = KeyLineOf(keys / "old.pub");
        newKey = KeyLineOf(keys / "new.pub");
    }
    ~KeyRotationTest() override {
        MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    }

    std::string PublishRelease(const std::string& version, const std::string& key,
                               const std::string& more = "") {
        WriteText(sources / (version + "/bin/app"), "app " + version, 0755);
        WriteText(sources / "notes.txt", "notes\n");
        const std::string output =
            Publish("pack --app Demo --version " + version + " --date today --notes " +
                    Quote(sources / "notes.txt") + " --key " + Quote(keys / (key + ".key")) +
                    " --download-server " + nginx.Url("") + " " + more + " " +
                    Quote(sources / version) + " -o " + Quote(site.Path()));
        fs::remove(site / "demo/request3.txt");
        fs::remove(site / "demo/request4.txt");
        fs::create_symlink("request3.ini", site / "demo/request3.txt");
        fs::create_symlink("request3.ini.minisig", site / "demo/request4.txt");
        return output;
    }

    // An installation of `installed` in `exe` with its settings file, trusting `keys`.
    static void Install(const Scratch& exe, const std::string& installed, const std::string& keys) {
        WriteText(exe / "bin/app", "app " + installed, 0755);
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=" + installed + "\r\n");
        WriteText(exe / "Renew_Warden.ini",
                  "[application]\r\nname=Demo\r\n[server]\r\nserver_addr1=http://local\r\n"
                  "INTERNET_OPEN_TYPE=3\r\nPROXY_SERVER=proxy.local:3128\r\n"
                  "release_public_key=" + keys + "\r\n");
    }

    // "Update now" of the installation in `exe` to `offered`; the status lines and the log.
    std::string Upgrade(const Scratch& exe, const std::string& offered, std::string& logged,
                        const std::string& keys = {}) {
        TUpgradeSettings settings;
        settings.ExeDir = exe.Path();
        settings.StagingFolder = exe / ".renew-warden-staging/";
        settings.TempFolder = temp.Path();
        settings.AppName = "Demo";
        settings.InstalledVersion =
            TProfileFile(exe / "app.cfg").ReadString("RenewWarden", "version", "");
        settings.ReleaseVersion = offered;
        settings.SettingsFile = exe / "Renew_Warden.ini";
        settings.PublisherKeys =
            keys.empty()
                ? TProfileFile(settings.SettingsFile).ReadString("server", "release_public_key", "")
                : keys;
        settings.UpdateServer = nginx.Url("");
        settings.LinkForUpdate = "/update.php";
        settings.ConnectTimeout = 5;
        settings.Network.access = HttpAccess::Direct;
        settings.ConfigFile = exe / "app.cfg";
        settings.VersionKey = "version";
        NoWindows windows;
        SilentView view;
        TUpgradeLog log(exe / "Renew_Warden.log", "Demo");
        TUpgradeSteps steps(settings, windows);
        TUpgradeProcedure(view, &log).Run(steps);
        logged = ReadText(exe / "Renew_Warden.log");
        return view.text;
    }

    Scratch keys, sources, site, temp, early, late;
    std::string oldKey, newKey;
    NginxServer nginx;
};

TEST_F(KeyRotationTest, ARotationReleaseHandsTheNewKeyOnWithoutTouchingOtherSettings) {
    PublishRelease("1.0", "old");
    PublishRelease("1.1", "old",
                   "--trust " + Quote(keys / "old.pub") + " --trust " + Quote(keys / "new.pub"));
    EXPECT_EQ(ReadActionListFile(site / "demo/request3.ini").PublisherKeys, oldKey + "," + newKey);

    Install(early, "1.0", oldKey);
    Install(late, "1.0", oldKey);
    const std::string settingsBefore = ReadText(early / "Renew_Warden.ini");
    std::string logged;
    const std::string status = Upgrade(early, "1.1", logged);
    EXPECT_NE(status.find("Done successfuly"), std::string::npos) << status << logged;
    EXPECT_EQ(ReadText(early / "bin/app"), "app 1.1");
    // Only the key line changed: the proxy and every other setting are as they were.
    std::string expected = settingsBefore;
    expected.replace(expected.find(oldKey), oldKey.size(), oldKey + "," + newKey);
    EXPECT_EQ(ReadText(early / "Renew_Warden.ini"), expected);

    // 1.2 is signed with the new key: rw-publish takes it without --new-key, as 1.1 handed it
    // on; the installation that took 1.1 takes 1.2.
    PublishRelease("1.2", "new");
    EXPECT_NE(Upgrade(early, "1.2", logged).find("Done successfuly"), std::string::npos) << logged;
    EXPECT_EQ(ReadText(early / "bin/app"), "app 1.2");

    // The one that missed 1.1 trusts the old key alone, refuses 1.2 and says why.
    const std::string refused = Upgrade(late, "1.2", logged);
    EXPECT_EQ(refused.find("Done successfuly"), std::string::npos) << refused;
    EXPECT_NE(logged.find("signed with a key this installation does not trust"),
              std::string::npos)
        << logged;
    EXPECT_EQ(ReadText(late / "bin/app"), "app 1.0");
    EXPECT_NE(ReadText(late / "Renew_Warden.ini").find("release_public_key=" + oldKey + "\r\n"),
              std::string::npos);
}

TEST_F(KeyRotationTest, AKeyRotationThatCannotBeWrittenRollsTheUpgradeBack) {
    PublishRelease("1.0", "old");
    PublishRelease("1.1", "old", "--trust " + Quote(keys / "new.pub"));
    Install(early, "1.0", oldKey);
    // A folder in place of the settings file: the keys cannot be written at the commit.
    fs::remove(early / "Renew_Warden.ini");
    WriteText(early / "Renew_Warden.ini/x", "");
    std::string logged;
    const std::string status = Upgrade(early, "1.1", logged, oldKey);
    EXPECT_EQ(status.find("Done successfuly"), std::string::npos) << status;
    // It fails at the commit, after the release was installed, and goes back whole.
    EXPECT_NE(status.find("Install release ...                          : The system is not "
                          "able to modify the configuration file!"),
              std::string::npos)
        << status;
    EXPECT_EQ(ReadText(early / "bin/app"), "app 1.0");
    EXPECT_EQ(ReadText(early / "app.cfg"), "[RenewWarden]\r\nversion=1.0\r\n");
    EXPECT_FALSE(fs::exists(early / ".renew-warden-staging/transaction.journal"));
}

// The keys go with the version: a kill at any point of the commit, then the recovery, leaves
// both old or both new.
TEST(KeyRotationCommit, AKillAtAnyPointLeavesTheKeysWithTheirVersion) {
    Scratch exe, staging;
    const std::string settings = exe / "Renew_Warden.ini";
    const std::string config = exe / "app.cfg";
    const TransactionPlan plan{config, "version", "1.0", "1.1", settings, "OLDKEY", "OLDKEY,NEWKEY"};
    const auto state = [&] {
        return TProfileFile(settings).ReadString("server", "release_public_key", "") + " " +
               TProfileFile(config).ReadString("RenewWarden", "version", "");
    };
    bool finished = false;
    int backward = 0, forward = 0;
    for (int killAt = 1; killAt < 50 && !finished; ++killAt) {
        SCOPED_TRACE("killed at point " + std::to_string(killAt));
        WriteText(settings, "[server]\r\nPROXY_SERVER=p:1\r\nrelease_public_key=OLDKEY\r\n");
        WriteText(config, "[RenewWarden]\r\nversion=1.0\r\n");
        WriteText(staging / "release/bin/app", "new");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int reached = 0;
            std::string error;
            auto transaction = TInstallTransaction::Begin(
                {exe.Path(), staging.Path(), true,
                 [&] {
                     if (++reached == killAt) ::raise(SIGKILL);
                 }},
                plan, error);
            if (!transaction) ::_exit(2);
            if (!transaction->MoveIn(staging / "release/", [](const std::string&) { return true; })
                     .Moved)
                ::_exit(3);
            ::_exit(transaction->Commit().Outcome == TransactionEnd::Kind::Committed ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        finished = WIFEXITED(status);
        if (finished) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        const TransactionEnd end = RecoverTransaction({exe.Path(), staging.Path(), true, {}});
        ASSERT_TRUE(end.Ok()) << end.Text;
        const std::string now = state();
        if (now == "OLDKEY 1.0") {
            ++backward;
            EXPECT_FALSE(fs::exists(exe / "bin/app"));
        } else {
            EXPECT_EQ(now, "OLDKEY,NEWKEY 1.1");
            EXPECT_EQ(ReadText(exe / "bin/app"), "new");
            ++forward;
        }
        EXPECT_NE(ReadText(settings).find("PROXY_SERVER=p:1\r\n"), std::string::npos);
        test::RunCommand("rm -rf " + Quote(exe / "bin") + " " + Quote(staging.Path()) + "*");
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(backward, 1);
    EXPECT_GT(forward, 0);
}

}  // namespace
