// Staged rollouts end to end: sites rw-publish made, served by nginx with the configuration
// rw-publish wrote, and the updater's real release check in installations whose rollout
// numbers the test chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReleaseFixtures.h"
#include "TestPeers.h"
#include "UpdaterAgainstSite.h"
#include "core/Folders.h"
#include "core/RolloutNumber.h"
#include "core/UpdaterState.h"
#include "release/RolloutShare.h"
#include "updateclient/ReleaseCheck.h"

namespace {

using test::Publish;
using test::Quote;
using test::ReadText;
using test::RunCommand;
using test::Scratch;
using test::WriteText;

// nginx serving `site` with the example configuration rw-publish wrote, only its port and
// root changed.
class SiteServer {
  public:
    // The port is chosen before the configuration is written, because both the listen line and
    // Url() carry it. The edits go into a copy in dir_, so the example in the site stays as
    // rw-publish wrote it.
    explicit SiteServer(const std::string& site) : port_(FreeLoopbackPort()) {
        std::string example = ReadText(site + "/nginx.conf.example");
        // The 10 is the length of "listen 80;". Without that text find returns npos and replace
        // throws std::out_of_range, so an example of another shape ends the test here.
        example.replace(example.find("listen 80;"), 10,
                        "listen 127.0.0.1:" + std::to_string(port_) + ";");
        const std::string root = "root \"/var/www/site\";";
        example.replace(example.find(root), root.size(), "root " + Quote(site) + ";");
        // nginx does not create the folder of its error log, so a placeholder file brings logs/
        // into being before the start.
        WriteText(dir_ / "logs/.keep", "");
        // With daemon and master_process off, nginx stays one foreground process, the very child
        // started below. The relative paths resolve against the -p folder, which keeps logs and
        // temporary files inside dir_.
        WriteText(dir_ / "nginx.conf",
                  "daemon off;\nmaster_process off;\npid nginx.pid;\nerror_log logs/error.log;\n"
                  "events { worker_connections 64; }\nhttp {\n access_log off;\n"
                  " client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
                  " uwsgi_temp_path tmp; scgi_temp_path tmp;\n" +
                      example + "}\n");
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/sbin/nginx", "-p", dir_.Path(), "-c", dir_ / "nginx.conf"});
        // ASSERT_TRUE returns from the function and cannot be used in a constructor, so a server
        // that does not come up is recorded as a failure and the test runs on.
        EXPECT_TRUE(WaitForPort(port_)) << ReadText(dir_ / "logs/error.log");
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    // Declared before process_ and therefore destroyed after it: the folder outlives the object of
    // the nginx that works in it.
    Scratch dir_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

// What a shell command prints.
std::string RunCommandOutput(const std::string& command) {
    std::string output;
    // A failing command is recorded as a test failure, yet whatever it printed is still returned
    // and the caller goes on with it.
    EXPECT_EQ(RunCommand(command, &output), 0) << output;
    return output;
}

// Gives each test its own key pair, release sources and site. Check() runs the release check
// inside the test process and leaves its findings in the global UpdaterState, which tests read
// afterwards; two tests run the updater program itself in a folder that WriteInstallation()
// filled.
class RolloutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Publish("keygen --no-password -o " + Quote(keys / "k"));
        publicKey = ReadText(keys / "k.pub");
        // The file holds a comment line, then the key line. This step drops the first line and the
        // next one cuts at the following newline, so only the bare key goes into the settings.
        publicKey = publicKey.substr(publicKey.find('\n') + 1);
        publicKey = publicKey.substr(0, publicKey.find('\n'));
    }
    // UpdaterState is global and Check() leaves it filled, so it goes back to its defaults before
    // another test in this process runs.
    ~RolloutTest() override { UpdaterState = TUpdaterState{}; }

    // Publishes Demo `version` with the extra pack options.
    void PublishRelease(const std::string& version, const std::string& options) {
        // One folder per version, so a pack sees only the files of its own release and the sources
        // of earlier ones stay untouched.
        const std::string folder = sources / ("demo-" + version);
        WriteText(folder + "/bin/app", "Demo " + version + "\n", 0755);
        // The same large file in every release: a delta is worth making.
        WriteText(folder + "/lib/big.bin", test::RandomBytes(256 * 1024, 7));
        WriteText(sources / "notes.txt", "notes\n");
        Publish("pack --app Demo --version " + Quote(version) + " --date today --notes " +
                Quote(sources / "notes.txt") + " --key " + Quote(keys / "k.key") +
                " --download-server http://127.0.0.1:1 " + options + " " + Quote(folder) +
                " -o " + Quote(site()));
    }
    std::string site() const { return root / "site"; }
    std::string DemoFile(const std::string& name) const { return site() + "/demo/" + name; }

    // Runs the release check of an installation with rollout `number` at `installed` in
    // `channel` (none: the setting is absent) against `server`; whether it offers a release,
    // and the check's log line.
    std::pair<bool, std::string> Check(const SiteServer& server, int number,
                                       const std::string& installed = "1.0",
                                       const std::string& channel = "") {
        // A fresh installation for each call, so nothing an earlier check kept in its folder can
        // decide this one.
        Scratch exe;
        // The check runs inside the test program, so the settings file takes the name
        // ExeFileNameWithExtension gives here, not the Renew_Warden.ini of the tests that start
        // the updater.
        WriteInstallation(exe, ExeFileNameWithExtension(".ini"), server, number, installed,
                          channel);
        // Cleared first, so a version found by an earlier call cannot pass for this one's. What
        // the check finds stays there after the return, and callers such as offers() depend on
        // that.
        UpdaterState = TUpdaterState{};
        TManageCheck check(TManageCheck::Environment{[&] { return exe.Path(); }});
        check.RolloutShareOf = SignedRolloutShare;
        const bool offered = check.IsNewReleaseAvailable();
        return {offered, check.Problem};
    }

    // An installation in `exe` whose updater reads `settingsName`, asking `server`.
    void WriteInstallation(const Scratch& exe, const std::string& settingsName,
                           const SiteServer& server, int number, const std::string& installed,
                           const std::string& channel) {
        // An empty channel leaves the line out altogether, which is a different case from a
        // channel named "stable"; the channel test covers both. The filename_config and
        // param_appli_version lines point at the app.cfg written next, where the installed version
        // stands.
        WriteText(exe / settingsName,
                  "[application]\ncheck_release=1\nname=Demo\nfilename_config=app.cfg\n"
                  "param_appli_version=version\n" +
                      (channel.empty() ? "" : "channel=" + channel + "\n") +
                      "[server]\nserver_addr1=" + server.Url() +
                      "\ninternet_option_connect_timeout=5\nINTERNET_OPEN_TYPE=1\n"
                      "link_for_update=/update.php\nrelease_public_key=" +
                      publicKey + "\n");
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=" + installed + "\r\n");
        // Written before the updater runs, so it finds the number the test chose. That makes the
        // outcome of a partial rollout predictable.
        WriteText(exe / kRolloutNumberFileName, std::to_string(number) + "\n");
    }

    Scratch keys, sources, root;
    std::string publicKey;
};

TEST_F(RolloutTest, TenPercentOffersOnlyThoseInsideAndRolloutHundredOffersAll) {
    PublishRelease("1.1", "--rollout 10");
    SiteServer server(site());
    // The numbers crowd around the edge of the share and both ends of the range 0 to 9999. At 10%
    // the limit is 1000: 999 is the last number inside and 1000 the first outside.
    const std::vector<int> numbers = {0,    1,    99,   500,  998,  999,  1000, 1001, 1500, 2000,
                                      3000, 4000, 5000, 6000, 7000, 8000, 9000, 9500, 9998, 9999};
    for (const int number : numbers) {
        const auto [offered, problem] = Check(server, number);
        EXPECT_EQ(offered, number < 1000) << number << ": " << problem;
        if (number >= 1000) {
            EXPECT_NE(problem.find("offered to 10% of installations"), std::string::npos)
                << problem;
        }
        // The version is known for numbers outside the share too: the rollout holds back the
        // offer, not the knowledge that 1.1 exists.
        EXPECT_EQ(UpdaterState.ReleaseVersion, "1.1");
    }

    const std::string widen = "rollout --app Demo --key " + Quote(keys / "k.key") + " -o " +
                              Quote(site()) + " ";
    EXPECT_NE(Publish(widen + "100").find("100% of installations (was 10%)"), std::string::npos);
    for (const int number : numbers) EXPECT_TRUE(Check(server, number).first) << number;

    // Widening never narrows: those that took 1.1 keep being offered it.
    std::string output;
    // Run through RunCommand because a refusal is wanted: going from 100% to 50% must end with
    // status 1, and 2>&1 brings the error text into the output.
    EXPECT_EQ(RunCommand(std::string(RW_PUBLISH) + " " + widen + "50 2>&1", &output), 1);
    EXPECT_NE(output.find("only widens"), std::string::npos) << output;
    EXPECT_TRUE(Check(server, 9999).first);
}

// The program itself, whose start links no signature code: its window module checks the
// share once a newer release is named.
TEST_F(RolloutTest, TheProgramChecksTheShareWithItsWindowModule) {
    PublishRelease("1.1", "--rollout 10");
    SiteServer server(site());
    // The status is what --check exits with: 0 when a newer release is offered, 1 when none is.
    // The two cases are the neighbours 999 and 1000 at the edge of a 10% share.
    struct Case {
        int number;
        int status;
        std::string printed;
    };
    const Case cases[] = {
        {999, 0, "It is newer"},
        {1000, 1,
         "No release: release 1.1 is offered to 10% of installations so far; this one "
         "(rollout number 1000) is not among them yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Scratch exe;
        WriteInstallation(exe, "Renew_Warden.ini", server, c.number, "1.0", "");
        const std::string program = exe / "Renew_Warden";
        // The program is copied into the scratch installation, next to the settings, app.cfg and
        // rollout number it is to use.
        WriteText(program, ReadText(RW_UPDATER_PATH), 0755);
        std::string printed;
        EXPECT_EQ(RunCommand(Quote(program) + " --check", &printed), c.status);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

// A start outside the share remembers the verdict: the next start, served the same signature,
// decides alike without loading the window module and its signature library.
TEST_F(RolloutTest, TheProgramDecidesAStartOutsideTheShareFromTheVerdictItKept) {
    PublishRelease("1.1", "--rollout 10");
    SiteServer server(site());
    // One installation serves both starts of the loop, since the verdict kept by the first start
    // must still be there for the second. Number 5000 lies outside the 10% share.
    Scratch exe;
    WriteInstallation(exe, "Renew_Warden.ini", server, 5000, "1.0", "");
    const std::string program = exe / "Renew_Warden";
    WriteText(program, ReadText(RW_UPDATER_PATH), 0755);
    // The dynamic loader names every library it loads.
    const std::string command = "LD_DEBUG=libs " + Quote(program) + " --check 2>&1";
    const std::string refused =
        "No release: release 1.1 is offered to 10% of installations so far; this one "
        "(rollout number 5000) is not among them yet";
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first start" : "next start");
        std::string printed;
        EXPECT_EQ(RunCommand(command, &printed), 1);
        EXPECT_NE(printed.find(refused), std::string::npos) << printed;
        // Both starts must print the same refusal, but only the first may name libsodium among the
        // loaded libraries. This is what tells a remembered verdict from a fresh signature check.
        EXPECT_EQ(printed.find("libsodium") != std::string::npos, first) << printed;
    }
}

TEST_F(RolloutTest, AKeylessServerThatRaisesOrStripsTheShareIsRefused) {
    PublishRelease("1.1", "--rollout 10");
    const std::string signature = ReadText(DemoFile("request3.ini.minisig"));
    // Makes sure the text to be forged is there before the loop below searches for it and replaces
    // it.
    ASSERT_NE(signature.find("\tactionlist\trollout:10\n"), std::string::npos) << signature;
    SiteServer server(site());
    for (const std::string& forged : {std::string("\trollout:100\n"), std::string("\n")}) {
        std::string text = signature;
        // The 12 characters are the tab, "rollout:10" and the newline. One forgery raises the
        // share to 100, the other removes the field. Each starts from the genuine signature, and
        // nginx serves the changed file without a restart.
        text.replace(text.find("\trollout:10\n"), 12, forged);
        WriteText(DemoFile("request3.ini.minisig"), text);
        // Number 0 is inside even the genuine 10% share, so its refusal shows that the whole
        // release is turned down, not just that the installation falls outside a share.
        for (const int number : {0, 5000}) {
            const auto [offered, problem] = Check(server, number);
            EXPECT_FALSE(offered) << forged << number;
            EXPECT_NE(problem.find("release 1.1 refused"), std::string::npos) << problem;
        }
    }
}

TEST_F(RolloutTest, BetaSeesTheNewestOfBetaAndStableAndPromoteBringsItToStable) {
    PublishRelease("1.1", "");
    PublishRelease("1.2", "--channel beta");
    SiteServer server(site());
    // Check() has to run before UpdaterState is read, as it fills the state. Neither release names
    // a share, so the number 5000 does not hold back an offer.
    const auto offers = [&](const std::string& installed, const std::string& channel) {
        const bool offered = Check(server, 5000, installed, channel).first;
        return offered ? UpdaterState.ReleaseVersion : std::string("nothing");
    };
    EXPECT_EQ(offers("1.0", "beta"), "1.2");
    EXPECT_EQ(offers("1.1", "beta"), "1.2");
    EXPECT_EQ(offers("1.0", ""), "1.1");
    EXPECT_EQ(offers("1.0", "stable"), "1.1");
    EXPECT_EQ(offers("1.1", ""), "nothing");
    // A channel this application never published into answers as stable.
    EXPECT_EQ(offers("1.0", "nightly"), "1.1");

    // A keyless server that hands beta's signed list to stable installations is refused.
    Scratch stableKept;
    // The files of the stable channel are set aside and replaced by beta's, whose signature is
    // genuine. Only the channel it names can therefore give the exchange away.
    for (const char* name : {"request1.txt", "request3.ini", "request3.ini.minisig"}) {
        WriteText(stableKept / name, ReadText(DemoFile(name)));
        WriteText(DemoFile(name), ReadText(DemoFile(std::string("channels/beta/") + name)));
    }
    const auto [offered, problem] = Check(server, 0, "1.1");
    EXPECT_FALSE(offered);
    EXPECT_NE(problem.find("published in the \"beta\" channel"), std::string::npos) << problem;
    for (const char* name : {"request1.txt", "request3.ini", "request3.ini.minisig"})
        WriteText(DemoFile(name), ReadText(stableKept / name));

    // What a channel offers is not removed from under it.
    std::string removed;
    EXPECT_EQ(RunCommand(std::string(RW_PUBLISH) + " remove " + Quote(site() + "/demo") +
                             " --version 1.2 2>&1",
                         &removed),
              1);
    EXPECT_NE(removed.find("the beta channel offers 1.2"), std::string::npos) << removed;

    // Checksums of every file below releases/, sorted so that two listings compare as text. The
    // same command after the promotion must print the same, as promoting changes the offer and not
    // the archives.
    const std::string archives = RunCommandOutput("cd " + Quote(DemoFile("releases")) +
                                                  " && find . -type f | sort | xargs md5sum");
    EXPECT_NE(Publish("promote --app Demo --key " + Quote(keys / "k.key") + " -o " +
                      Quote(site()))
                  .find("Promoted \"Demo\" 1.2 from beta to stable"),
              std::string::npos);
    EXPECT_EQ(RunCommandOutput("cd " + Quote(DemoFile("releases")) +
                               " && find . -type f | sort | xargs md5sum"),
              archives);
    EXPECT_EQ(offers("1.1", ""), "1.2");
    EXPECT_EQ(offers("1.1", "beta"), "1.2");

    // A newer stable release reaches beta too.
    PublishRelease("1.3", "");
    // 1.3 is published to stable alone, yet an installation on beta's 1.2 gets it, because beta
    // takes the newer of the two channels.
    EXPECT_EQ(offers("1.2", "beta"), "1.3");
    EXPECT_EQ(offers("1.2", ""), "1.3");
}

TEST_F(RolloutTest, StatusShowsEachChannelsOfferAndWhetherEverySignatureVerifies) {
    PublishRelease("1.0", "");
    PublishRelease("1.1", "--rollout 10");
    PublishRelease("1.2", "--channel beta --rollout 50");
    const std::string status = "status --app Demo --key " + Quote(keys / "k.pub") + " " +
                               Quote(site());
    const std::string report = Publish(status);
    for (const std::string expected :
         {"  stable: 1.1 of today, offered to 10% of installations\n",
          "  beta: 1.2 of today, offered to 50% of installations\n",
          "    request3.ini: signature verifies\n", "demo-1.1", "demo-1.2", "(archive, ",
          "(delta from 1.0, ", "Every signature verifies.\n"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << " in\n" << report;

    // An archive changed on the server shows, and the status fails.
    const std::string archive = RunCommandOutput("ls " + Quote(DemoFile("releases/1.1")) +
                                                 "/*.zip | head -1");
    // The output of ls ends in a newline, which is cut off to get the path. The archive's
    // signature is left as it was, so exactly one file no longer verifies.
    WriteText(archive.substr(0, archive.size() - 1), "not the release");
    std::string output;
    EXPECT_EQ(RunCommand(std::string(RW_PUBLISH) + " " + status + " 2>&1", &output), 1);
    EXPECT_NE(output.find("1 file(s) above do not verify"), std::string::npos) << output;
}

}  // namespace
