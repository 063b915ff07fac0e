// The updater against releases that rw-publish made and a server that changes its answers
// but holds no key: one key signs Demo 1.0, Demo 1.1 (two archives each) and Other 5.0, and
// every substitution of one signed file for another installs nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TestPeers.h"
#include "ReleaseFixtures.h"
#include "UpdaterAgainstSite.h"
#include "platform/MainThreadQueue.h"
#include "upgrade/UpgradeSteps.h"

namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadText;
using test::RunCommand;
using test::Scratch;
using test::TreeListing;
using test::WriteText;
using test::NoWindows;
using test::Publish;
using test::SilentView;

// Public, so that the cases can change the server's answers.
class SubstitutionTest : public ::testing::Test {
  public:
    SubstitutionTest()
        : nginx("    root " + answers.Path() + ";\n    default_type text/plain;\n" +
                "    location = /update.php {\n        try_files /request$arg_request =404;\n    }\n"
                "    location / { root " + site.Path() + "; }\n") {}

    void SetUp() override {
        Publish("keygen --no-password -o " + Quote(keys / "k"));
        ASSERT_FALSE(HasFailure());
        publicKey = ReadText(keys / "k.pub");
        publicKey = publicKey.substr(publicKey.find('\n') + 1);
        publicKey = publicKey.substr(0, publicKey.find('\n'));
        // Two archives each: a file that does not compress spreads them over two parts.
        PublishRelease("Demo", "1.0");
        Keep("Demo", "1.0");
        PublishRelease("Demo", "1.1");
        Keep("Demo", "1.1");
        fs::copy(site / "demo/releases/1.1", kept / "releases-1.1");
        PublishRelease("Other", "5.0");
        Keep("Other", "5.0");
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n");
        WriteText(exe / "bin/app", "Demo 1.0\n", 0755);
    }
    ~SubstitutionTest() override {
        MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    }

    void PublishRelease(const std::string& app, const std::string& version) {
        const std::string folder = sources / (app + "-" + version);
        WriteText(folder + "/bin/app", app + " " + version + "\n", 0755);
        WriteText(folder + "/lib/big.bin", test::RandomBytes(1536 * 1024, version.size()));
        WriteText(sources / "notes.txt", "notes\n");
        Publish("pack --app " + Quote(app) + " --version " + Quote(version) +
                " --date today --notes " + Quote(sources / "notes.txt") + " --key " +
                Quote(keys / "k.key") + " --split-mb 1 --download-server " + nginx.Url("") + " " +
                Quote(folder) + " -o " + Quote(site.Path()));
    }
    // Keeps the request files a release was published with, before a later one replaces them.
    void Keep(const std::string& app, const std::string& version) {
        const std::string folder = site / (app == "Demo" ? "demo" : "other");
        for (const char* name : {"request3.ini", "request3.ini.minisig"})
            fs::copy_file(folder + "/" + name, kept / (app + version + "-" + name));
    }
    // The server's answers to requests 3 and 4: `app` `version`'s list and signature.
    void Answer(const std::string& app, const std::string& version) {
        WriteText(answers / "request3", ReadText(kept / (app + version + "-request3.ini")));
        WriteText(answers / "request4", ReadText(kept / (app + version + "-request3.ini.minisig")));
    }
    std::string Archive(const std::string& version, int part) const {
        return site / ("demo/releases/" + version + "/demo-" + version + "-part" +
                       std::to_string(part) + ".zip");
    }

    // "Update now" for Demo 1.0 with `offered` offered by request 1.
    std::string Upgrade(const std::string& offered) {
        TUpgradeSettings settings;
        settings.ExeDir = exe.Path();
        settings.StagingFolder = exe / ".renew-warden-staging/";
        settings.TempFolder = temp.Path();
        settings.AppName = "Demo";
        settings.InstalledVersion = "1.0";
        settings.ReleaseVersion = offered;
        settings.PublisherKeys = publicKey;
        settings.UpdateServer = nginx.Url("");
        settings.LinkForUpdate = "/update.php";
        settings.ConnectTimeout = 5;
        settings.Network.access = HttpAccess::Direct;
        settings.ConfigFile = exe / "app.cfg";
        settings.VersionKey = "version";
        NoWindows windows;
        SilentView view;
        TUpgradeSteps steps(settings, windows);
        TUpgradeProcedure(view).Run(steps);
        return view.text;
    }

    Scratch keys, sources, site, kept, answers, exe, temp;
    std::string publicKey;
    NginxServer nginx;
};

TEST_F(SubstitutionTest, EverySubstitutionInstallsNothingAndTheGenuineReleaseInstalls) {
    struct Case {
        const char* name;
        std::string offered;
        std::function<void(SubstitutionTest&)> serve;
        const char* failedLine;  // the step that refuses it
    };
    const char* const list = "Get action list ...                          : Failed";
    const char* const download = "Download release ...                         : Failed";
    const Case cases[] = {
        {"1.0's signed list and archives offered as 1.2", "1.2",
         [](SubstitutionTest& t) { t.Answer("Demo", "1.0"); }, list},
        {"another application's signed release", "1.1",
         [](SubstitutionTest& t) { t.Answer("Other", "5.0"); }, list},
        {"1.0's second archive mixed into 1.1", "1.1",
         [](SubstitutionTest& t) {
             t.Answer("Demo", "1.1");
             fs::copy_file(t.Archive("1.0", 2), t.Archive("1.1", 2),
                           fs::copy_options::overwrite_existing);
             fs::copy_file(t.Archive("1.0", 2) + ".minisig", t.Archive("1.1", 2) + ".minisig",
                           fs::copy_options::overwrite_existing);
         },
         download},
        {"1.0's archives under 1.1's names", "1.1",
         [](SubstitutionTest& t) {
             t.Answer("Demo", "1.1");
             for (int part : {1, 2})
                 for (const char* suffix : {"", ".minisig"})
                     fs::copy_file(t.Archive("1.0", part) + suffix, t.Archive("1.1", part) + suffix,
                                   fs::copy_options::overwrite_existing);
         },
         download},
    };
    // What is installed; the updater's own working files (staging, lock, stored list) aside.
    const auto installed = [this] {
        return TreeListing(exe / "bin") + ReadText(exe / "app.cfg");
    };
    const std::string before = installed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve(*this);
        const std::string status = Upgrade(c.offered);
        // The refusing step's line, its reason under it, and the abort line last.
        EXPECT_NE(status.find(std::string(c.failedLine) + "\n  "), std::string::npos) << status;
        EXPECT_TRUE(status.ends_with("\nUpgrading of the current version aborted.")) << status;
        EXPECT_EQ(installed(), before);
        EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.0"), std::string::npos);
    }

    // The genuine release, its archives back in place, installs from the same server.
    fs::remove_all(site / "demo/releases/1.1");
    fs::copy(kept / "releases-1.1", site / "demo/releases/1.1");
    Answer("Demo", "1.1");
    const std::string status = Upgrade("1.1");
    EXPECT_NE(status.find("Done successfuly"), std::string::npos) << status;
    EXPECT_EQ(ReadText(exe / "bin/app"), "Demo 1.1\n");
    EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.1"), std::string::npos);
}

}  // namespace
