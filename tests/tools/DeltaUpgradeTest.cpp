// Delta releases end to end: rw-publish publishes 1.0, 1.1 and 1.2 of Demo with deltas, nginx
// serves the site on loopback, and the updater's real steps upgrade installations of 1.0 and
// 1.1: each takes its own delta, or falls back to the full release when the delta cannot be
// used, and ends with exactly the files of 1.2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "TestPeers.h"
#include "ReleaseFixtures.h"
#include "UpdaterAgainstSite.h"
#include "platform/MainThreadQueue.h"
#include "release/DeltaManifest.h"
#include "release/DeltaPatch.h"
#include "upgrade/ActionList.h"
#include "upgrade/StatusLines.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeSteps.h"

namespace {

namespace fs = std::filesystem;
using test::Quote;

// The notes under the step lines (indented), each joined to the line above, as one reads them.
std::string JoinedNoteLines(std::string status) {
    // Each replacement takes away one newline, so the loop ends. "Done\n  full release" becomes
    // "Done full release", which lets a reason that wraps over several lines be searched for as
    // one sentence.
    for (std::size_t at; (at = status.find("\n  ")) != std::string::npos;)
        status.replace(at, 3, " ");
    return status;
}

// Keeps the two-space indent on every note, so a length taken from the result is the full width of
// the line as shown.
std::vector<std::string> NoteLines(const std::string& status) {
    std::vector<std::string> notes;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  ")) notes.push_back(line);
    return notes;
}
using test::ReadText;
using test::RunCommand;
using test::Scratch;
using test::TreeListing;
using test::WriteText;
using test::NoWindows;
using test::Publish;
using test::SilentView;

// The tree listing without the updater's own files and the application's configuration.
std::string ReleaseListing(const std::string& root) {
    // Works on both kinds of line that TreeListing gives, so a changed mode shows up as well as
    // changed contents, and two folders can be compared as plain text.
    std::istringstream lines(TreeListing(root));
    std::string line, kept;
    while (std::getline(lines, line)) {
        // "path type mode" lines, then "sha256  ./path" lines.
        const auto dot = line.find("  ./");
        // The separator "  ./" is four characters long, so dot + 4 is where the path starts. A
        // line without it already begins with its path and is used whole.
        const std::string path = dot == std::string::npos ? line : line.substr(dot + 4);
        bool own = false;
        // Names are matched as prefixes: "app.cfg" also hides app.cfg.new, and ".renew-warden"
        // also hides the staging folder .renew-warden-staging. A release file at the root whose
        // name starts with one of these would drop out of the comparison too.
        for (const char* name : {"app.cfg", "actionlist.ini", ".renew-warden", "Renew_Warden.log"})
            own = own || path.starts_with(name);
        if (!own) kept += line + "\n";
    }
    return kept;
}

// Each test gets a fresh key pair, source trees and a site holding 1.0 to 1.2. PublishRelease adds
// releases, Upgrade runs the updater against the site and leaves its log and size label in logged
// and shownSize, and BreakDelta with Sign alters what the site offers while keeping the signatures
// valid.
class DeltaUpgradeTest : public ::testing::Test {
  public:
    // The request number in the query selects a file: /update.php?request=3 is answered with
    // /demo/request3.txt, and a number without such a file gets 404. The files need not exist yet
    // when nginx starts, because SetUp publishes them later.
    DeltaUpgradeTest()
        : nginx("    root " + site.Path() + ";\n    default_type text/plain;\n" +
                "    location = /update.php {\n"
                "        try_files /demo/request$arg_request.txt =404;\n    }\n") {}

    // Publishes in version order, because the deltas of a release start from the releases already
    // on the site.
    void SetUp() override {
        Publish("keygen --no-password -o " + Quote(keys / "k"));
        publicKey = ReadText(keys / "k.pub");
        // Takes the second line of k.pub: the first cut drops everything through the first
        // newline, the second cut drops the next newline and what follows. The updater is given
        // this bare key line.
        publicKey = publicKey.substr(publicKey.find('\n') + 1);
        publicKey = publicKey.substr(0, publicKey.find('\n'));
        const std::string app = test::RandomBytes(300 * 1024, 1);
        const std::string data = test::RandomBytes(400 * 1024, 2);
        // The three programs share their first 307200 bytes and differ only in the last character
        // of a 7-byte tail, so a patch between any two of them can be tiny.
        WriteText(sources / "1.0/bin/app", app + "app 1.0", 0755);
        WriteText(sources / "1.0/lib/data.bin", data);
        WriteText(sources / "1.0/docs/readme.txt", "readme");
        WriteText(sources / "1.0/old.txt", "only in 1.0");
        WriteText(sources / "1.0/bin/engine", test::ExecutableLike(30000, 1), 0755);
        PublishRelease("1.0");
        // 1.1: the program changes, old.txt goes, new.txt comes.
        WriteText(sources / "1.1/bin/app", app + "app 1.1", 0755);
        WriteText(sources / "1.1/lib/data.bin", data);
        WriteText(sources / "1.1/docs/readme.txt", "readme");
        WriteText(sources / "1.1/new.txt", "new in 1.1");
        WriteText(sources / "1.1/bin/engine", test::ExecutableLike(30000, 1), 0755);
        // old.txt exists only in 1.0, and the publisher names it for deletion. Later releases
        // repeat the option because an installation of 1.0 may skip 1.1 and go straight to 1.2.
        PublishRelease("1.1", "--delete-file old.txt");
        // 1.2: the program and the data change, the readme becomes executable, a file comes.
        WriteText(sources / "1.2/bin/app", app + "app 1.2", 0755);
        // Replaces the first four bytes and keeps the length at 409600, so the change sits at the
        // start of the file, whereas the program's is at its end.
        WriteText(sources / "1.2/lib/data.bin", "head" + data.substr(4));
        // Only the mode differs from 1.1 here. The listing comparison at the end of an upgrade
        // fails if the updater carries over contents but not modes.
        WriteText(sources / "1.2/docs/readme.txt", "readme", 0755);
        WriteText(sources / "1.2/new.txt", "new in 1.1");
        WriteText(sources / "1.2/extra/added.txt", "added in 1.2");
        // The engine is rebuilt: its addresses shift, so it travels as a suffix-array patch.
        WriteText(sources / "1.2/bin/engine", test::ExecutableLike(30000, 2), 0755);
        PublishRelease("1.2", "--delete-file old.txt");
    }
    // This body runs before the members are destroyed, so no download worker is still running when
    // nginx and the folders go away.
    ~DeltaUpgradeTest() override {
        MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    }

    // Packs the tree sources/version into the site and returns the publisher's output, in which a
    // test can look for messages about deltas. Extra options go in through more.
    std::string PublishRelease(const std::string& version, const std::string& more = "") {
        WriteText(sources / "notes.txt", "notes\n");
        const std::string output =
            Publish("pack --app Demo --version " + version + " --date today --notes " +
                    Quote(sources / "notes.txt") + " --key " + Quote(keys / "k.key") +
                    " --download-server " + nginx.Url("") + " " + more + " " +
                    Quote(sources / version) + " -o " + Quote(site.Path()));
        // The update server answers from the site as published.
        fs::remove(site / "demo/request3.txt");
        // Removing a missing file is no error, so the first release passes here too. Later
        // releases need the removal, since create_symlink throws when the name is taken.
        fs::remove(site / "demo/request4.txt");
        // The link target is relative to the demo folder. As a link, not a copy, it serves
        // whatever request3.ini holds at that moment, so a list rewritten by BreakDelta is served
        // without further steps.
        fs::create_symlink("request3.ini", site / "demo/request3.txt");
        fs::create_symlink("request3.ini.minisig", site / "demo/request4.txt");
        return output;
    }
    // Reads the file anew on each call, so the result includes changes made by BreakDelta or by a
    // later release.
    TActionList PublishedList() const { return ReadActionListFile(site / "demo/request3.ini"); }

    // Breaks 1.2's delta from `from` with `change` (on its unpacked content) and signs it and
    // request 3 again with the publisher's key: a delta the publisher signed that still
    // cannot be used.
    void BreakDelta(const std::string& from,
                    const std::function<void(const std::string& content)>& change) {
        // The order matters: the zip is rebuilt before it is signed and measured, and the list is
        // signed only after the new digest is in it. Otherwise the updater would stop at a
        // signature or digest and never reach the damage under test.
        const std::string file = "from-" + from + ".zip";
        const std::string zip = site / ("demo/releases/1.2/" + file);
        Scratch content;
        ASSERT_EQ(RunCommand("cd " + Quote(content.Path()) + " && unzip -q " + Quote(zip)), 0);
        change(content.Path());
        // The old archive goes first because zip would otherwise update it and keep entries that
        // the change removed. Entries are stored without compression (-0) and without folder
        // entries (-D).
        ASSERT_EQ(RunCommand("rm " + Quote(zip) + " && cd " + Quote(content.Path()) +
                             " && zip -q -0 -r -D " + Quote(zip) + " ."),
                  0);
        Sign(zip, "timestamp:1\tfile:" + file + "\tapp:Demo\tversion:1.2\thashed");
        TActionList list = PublishedList();
        // Only the offer for the rebuilt file gets a new digest; the offers from other versions
        // stay as published.
        for (TDeltaOffer& delta : list.Deltas)
            if (delta.File == file) delta.Digest = *FileDigestOf(zip);
        WriteText(site / "demo/request3.ini", ActionListText(list));
        Sign(site / "demo/request3.ini", "timestamp:1\tapp:Demo\tversion:1.2\tactionlist");
    }
    // minisign puts the signature beside the file as file.minisig, replacing an earlier one. The
    // key was made without a password, and the empty standard input keeps a prompt from blocking
    // the test. A failed assertion returns from this helper only; the caller goes on.
    void Sign(const std::string& file, const std::string& comment) {
        std::string output;
        ASSERT_EQ(RunCommand("minisign -S -s " + Quote(keys / "k.key") + " -m " + Quote(file) +
                                 " -t " + Quote(comment) + " </dev/null 2>&1",
                             &output),
                  0)
            << output;
    }

    // An installation of `version`, upgraded by "Update now" to 1.2; the status lines.
    std::string Upgrade(const std::string& version,
                        const std::function<void(DeltaUpgradeTest&)>& change = {},
                        const std::string& to = "1.2") {
        // The folder itself stays and its contents go. The second pattern catches hidden names,
        // which "*" skips, while leaving out "." and "..". The globs stand outside the quotes so
        // that the shell expands them.
        RunCommand("rm -rf " + Quote(exe.Path()) + "* " + Quote(exe.Path()) + ".[!.]*");
        // The "/." copies the contents of the version's folder, hidden files included, and -a
        // keeps the modes that the listing compares.
        RunCommand("cp -a " + Quote(sources / version) + "/. " + Quote(exe.Path()));
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=" + version + "\r\n");
        // Runs after the installation is in place and before the updater starts, so a change may
        // alter the installed files, the site, or both. It can also replace the app.cfg just
        // written.
        if (change) change(*this);
        TUpgradeSettings settings;
        settings.ExeDir = exe.Path();
        settings.StagingFolder = exe / ".renew-warden-staging/";
        settings.TempFolder = temp.Path();
        settings.AppName = "Demo";
        settings.InstalledVersion = version;
        settings.ReleaseVersion = to;
        settings.PublisherKeys = publicKey;
        settings.UpdateServer = nginx.Url("");
        settings.LinkForUpdate = "/update.php";
        settings.ConnectTimeout = 5;
        settings.Network.access = HttpAccess::Direct;
        settings.ConfigFile = exe / "app.cfg";
        settings.VersionKey = "version";
        NoWindows windows;
        SilentView view;
        TUpgradeLog log(exe / "Renew_Warden.log", "Demo");
        settings.UpdaterFileName = "Renew_Warden";
        TUpgradeSteps steps(settings, windows);
        TUpgradeProcedure(view, &log).Run(steps);
        // The installation folder was emptied at the start, so this log holds the current run
        // only.
        logged = ReadText(exe / "Renew_Warden.log");
        shownSize = view.size;
        return view.text;
    }

    // Members are built in this order, and the constructor reads site.Path() for nginx's
    // configuration, so site has to stay declared before nginx. In reverse, nginx is destroyed
    // before the folder it serves.
    Scratch keys, sources, site, exe, temp;
    std::string publicKey;
    std::string logged;
    std::string shownSize;
    NginxServer nginx;
};

// Runs all cases against one site, so every case has to leave the site as it found it. Each ends
// with the files of 1.2, whichever way they came.
TEST_F(DeltaUpgradeTest, EachInstallationTakesItsDeltaOrTheFullReleaseAndEndsWithTheNewFiles) {
    const TActionList list = PublishedList();
    // The offers stand newest first: 1.1, then 1.0.
    ASSERT_EQ(list.Deltas.size(), 2u);
    EXPECT_EQ(list.Deltas[0].From, "1.1");
    EXPECT_EQ(list.Deltas[0].File, "from-1.1.zip");
    EXPECT_EQ(list.Deltas[1].From, "1.0");
    for (const TDeltaOffer& delta : list.Deltas) {
        EXPECT_EQ(FileDigestOf(site / ("demo/releases/1.2/" + delta.File)), delta.Digest);
        EXPECT_LT(delta.Digest.Size, list.ReleaseDigests[0].Size / 4) << delta.File;
        std::string head;
        // Reads the first four bytes of the engine's patch inside the zip. "RWsa" marks the
        // suffix-array kind, expected in both deltas because 1.0 and 1.1 ship the same engine.
        RunCommand("unzip -p " + Quote(site / ("demo/releases/1.2/" + delta.File)) +
                       " patch/bin/engine.zst | head -c 4",
                   &head);
        EXPECT_EQ(head, "RWsa") << delta.File;
    }

    // What the download fetched stands on the line under the step's, its note after it.
    const std::string download = WithOutcome("Download release ...", "Done") + "\n  ";
    const struct {
        const char* name;
        std::string installed;
        // An empty function leaves the installation and the site untouched, which is how the plain
        // delta cases are written.
        std::function<void(DeltaUpgradeTest&)> change;
        std::string used;        // what the download line says after "Done: "
        std::string passedOver;  // and why a delta was not used
        std::string logged;      // what the log says of it
    } cases[] = {
        {"1.1 takes the delta from 1.1", "1.1", {}, "delta from 1.1, ", "",
         "Downloaded: delta from 1.1"},
        {"1.0 takes its own delta", "1.0", {}, "delta from 1.0, ", "",
         "Downloaded: delta from 1.0"},
        {"a file changed by hand", "1.0",
         [](DeltaUpgradeTest& t) { WriteText(t.exe / "docs/readme.txt", "my notes"); },
         "full release, ",
         "(delta from 1.0 passed over: an installed file differs from the release)",
         "Delta passed over: from-1.0.zip: "},
        {"the delta is not on the server", "1.1",
         [](DeltaUpgradeTest& t) { fs::remove(t.site / "demo/releases/1.2/from-1.1.zip"); },
         "full release, ", "(delta from 1.1 passed over: it cannot be downloaded)",
         "Delta passed over: from-1.1.zip: "},
        {"the delta's signature is another file's", "1.1",
         [](DeltaUpgradeTest& t) {
             // The copied signature is a genuine one by the publisher's key, but made for
             // from-1.0.zip, so a check of the key alone would not catch it.
             fs::copy_file(t.site / "demo/releases/1.2/from-1.0.zip.minisig",
                           t.site / "demo/releases/1.2/from-1.1.zip.minisig",
                           fs::copy_options::overwrite_existing);
         },
         "full release, ", "(delta from 1.1 passed over: its signature does not pass)",
         "Delta passed over: from-1.1.zip: "},
        {"a patch that does not decode", "1.1",
         [](DeltaUpgradeTest& t) {
             t.BreakDelta("1.1", [](const std::string& content) {
                 std::fstream patch(content + "patch/bin/app.zst",
                                    std::ios::in | std::ios::out | std::ios::binary);
                 // Opening for both reading and writing keeps the existing contents, so this
                 // overwrites the six bytes at offsets 8 to 13 and leaves the file's start and
                 // length alone.
                 patch.seekp(8);
                 patch << "damage";
             });
         },
         "full release, ", "(delta from 1.1 passed over: a patch does not decode)",
         "Delta passed over: from-1.1.zip: "},
        {"a suffix-array patch cut short", "1.1",
         [](DeltaUpgradeTest& t) {
             t.BreakDelta("1.1", [](const std::string& content) {
                 // Keeps the first 60 bytes, so the "RWsa" mark survives and it is the patch data
                 // after it that ends early.
                 fs::resize_file(content + "patch/bin/engine.zst", 60);
             });
         },
         "full release, ", "(delta from 1.1 passed over: a patch does not decode)",
         "Delta passed over: from-1.1.zip: "},
        {"a patched file that is not the release's", "1.1",
         [](DeltaUpgradeTest& t) {
             t.BreakDelta("1.1", [&t](const std::string& content) {
                 const std::string path = content + kDeltaManifestName;
                 std::string manifest = *DecompressText(ReadText(path), 1 << 20);
                 const std::string hash = FileDigestOf(t.sources / "1.2/bin/app")->Sha256;
                 // Swaps the SHA-256 of 1.2's bin/app, 64 hex digits, for 64 zeros. The patch
                 // itself stays intact and decodes, so the mismatch appears only when the patched
                 // file is compared with the manifest. If the hash were absent, replace would
                 // throw.
                 manifest.replace(manifest.find(hash), 64, std::string(64, '0'));
                 WriteText(path, CompressText(manifest));
             });
         },
         "full release, ", "(delta from 1.1 passed over: a patched file is not the release's)",
         "Delta passed over: from-1.1.zip: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path kept = temp / "kept";
        // The copy below refuses to overwrite, so leftovers of an earlier case have to go first.
        fs::remove_all(kept);
        fs::copy(site / "demo/releases/1.2", kept);
        // The release keeps a request3.ini of its own: the site's go beside it by other names.
        for (const char* name : {"request3.ini", "request3.ini.minisig"})
            fs::copy_file(site / ("demo/" + std::string(name)), kept / ("site-" + std::string(name)));
        const std::string status = Upgrade(c.installed, c.change);
        EXPECT_NE(status.find(download + c.used), std::string::npos) << status;
        // An empty passedOver is found in any text, so this line proves nothing for the cases that
        // take a delta; the check for "passed over" further down covers those.
        EXPECT_NE(JoinedNoteLines(status).find(c.passedOver), std::string::npos) << status;
        for (const std::string& note : NoteLines(status))
            EXPECT_LE(note.size(), kStatusColumns) << note;
        // The size label announced the delta offered from the installed version (a broken
        // delta was signed again, with its own size).
        EXPECT_EQ(shownSize, SizeText(DeltaFrom(PublishedList(), c.installed)->Digest.Size));
        if (c.passedOver.empty()) {
            EXPECT_EQ(status.find("passed over"), std::string::npos) << status;
        }
        // The spelling "successfuly" and the run of spaces have to match the status text exactly.
        EXPECT_NE(status.find("Install release ...                          : Done successfuly"),
                  std::string::npos)
            << status;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // Compares contents and modes. For 1.0 it also shows that old.txt is gone, and in the case
        // of the readme edited by hand that the release's text has replaced the edit.
        EXPECT_EQ(ReleaseListing(exe.Path()), ReleaseListing(sources / "1.2")) << status;
        // ReleaseListing leaves app.cfg out, so the version written into it is checked here on its
        // own.
        EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.2"), std::string::npos);
        // Puts the site back for the next case. The checks above are EXPECTs, so a failing case
        // still gets here. The "site-" copies leave the kept folder before it is copied back, or
        // they would become part of the release folder.
        for (const char* name : {"request3.ini", "request3.ini.minisig"}) {
            fs::copy_file(kept / ("site-" + std::string(name)), site / ("demo/" + std::string(name)),
                          fs::copy_options::overwrite_existing);
            fs::remove(kept / ("site-" + std::string(name)));
        }
        // Clearing the folder removes altered files that the copy would otherwise refuse to
        // overwrite, and the copy brings back those that a case deleted.
        fs::remove_all(site / "demo/releases/1.2");
        fs::copy(kept, site / "demo/releases/1.2");
    }
}

TEST_F(DeltaUpgradeTest, DeltasComeFromTheLastThreeReleasesAndOnlyWhenSmall) {
    // 1.3 changes one byte: deltas from 1.2, 1.1 and 1.0.
    RunCommand("cp -a " + Quote(sources / "1.2") + " " + Quote(sources / "1.3"));
    WriteText(sources / "1.3/extra/added.txt", "added in 1.3");
    PublishRelease("1.3", "--delete-file old.txt");
    std::vector<std::string> from;
    for (const TDeltaOffer& delta : PublishedList().Deltas) from.push_back(delta.From);
    // Three releases precede 1.3 and all three get a delta, newest first.
    EXPECT_EQ(from, (std::vector<std::string>{"1.2", "1.1", "1.0"}));
    const std::string verified =
        Publish("verify " + Quote(site / "demo") + " --key " + Quote(keys / "k.pub"));
    EXPECT_NE(verified.find("from-1.0.zip (the delta from 1.0): signature, size and SHA-256 good"),
              std::string::npos)
        << verified;

    // 1.4 shares nothing with them: no delta is worth offering, and the publisher hears why.
    WriteText(sources / "1.4/bin/app", test::RandomBytes(600 * 1024, 9), 0755);
    // This tree holds nothing but a new 600 KiB program, so a delta would have to carry nearly all
    // of the release.
    const std::string output = PublishRelease("1.4");
    EXPECT_TRUE(PublishedList().Deltas.empty());
    for (const char* version : {"1.3", "1.2", "1.1"})
        EXPECT_NE(output.find(std::string("no delta from ") + version + ": "), std::string::npos)
            << output;
    EXPECT_NE(output.find("% of the full release"), std::string::npos) << output;
    // 1.0 is now the fourth release back. It is not even considered, so the publisher gives no
    // reason for it, unlike the three above.
    EXPECT_EQ(output.find("no delta from 1.0"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(site / "demo/releases/1.4/from-1.3.zip"));
}

// Contrast with the readme edited by hand, which forces the full release: a file under a keep mask
// may differ from the shipped one and the delta still applies.
TEST_F(DeltaUpgradeTest, AShippedConfigurationFileTheUserEditedKeepsTheEditAndTheDeltaIsTaken) {
    // The publisher ships the configuration file and marks it to keep; 1.4 changes it.
    RunCommand("cp -a " + Quote(sources / "1.2") + " " + Quote(sources / "1.3"));
    WriteText(sources / "1.3/app.cfg", "[RenewWarden]\r\nversion=1.3\r\n");
    PublishRelease("1.3", "--keep app.cfg");
    RunCommand("cp -a " + Quote(sources / "1.3") + " " + Quote(sources / "1.4"));
    WriteText(sources / "1.4/app.cfg", "[RenewWarden]\r\nversion=1.4\r\nnew_key=1\r\n");
    WriteText(sources / "1.4/extra/added.txt", "added in 1.4");
    PublishRelease("1.4", "--keep app.cfg");
    EXPECT_EQ(PublishedList().KeepMasks, (std::vector<std::string>{"app.cfg"}));

    const std::string status = Upgrade(
        "1.3",
        [](DeltaUpgradeTest& t) {
            // Replaces the app.cfg that Upgrade has just written, adding a line that neither
            // release ships; its survival shows that the user's file was kept.
            WriteText(t.exe / "app.cfg", "[RenewWarden]\r\nversion=1.3\r\ntheme=dark\r\n");
        },
        "1.4");
    EXPECT_NE(status.find(WithOutcome("Download release ...", "Done") + "\n  delta from 1.3, "),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("passed over"), std::string::npos) << status;
    EXPECT_NE(status.find("Done successfuly"), std::string::npos) << status;
    // The user's edit stays, the new version is written into it, the release's copy beside it.
    const std::string config = ReadText(exe / "app.cfg");
    EXPECT_NE(config.find("theme=dark"), std::string::npos) << config;
    EXPECT_NE(config.find("version=1.4"), std::string::npos) << config;
    // The copy beside it must be 1.4's file byte for byte, new_key included. ReleaseListing hides
    // app.cfg.new by its prefix, so only this line checks it.
    EXPECT_EQ(ReadText(exe / "app.cfg.new"), ReadText(sources / "1.4/app.cfg"));
    EXPECT_NE(logged.find("Kept app.cfg as it is; the release's copy is app.cfg.new"),
              std::string::npos)
        << logged;
    EXPECT_EQ(ReleaseListing(exe.Path()), ReleaseListing(sources / "1.4")) << status;
}

}  // namespace
