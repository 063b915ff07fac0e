// The upgrade procedure through its real steps: nginx on loopback serves the action list and a
// release signed by the real minisign, fake windows run each download and archive job without
// a screen (and cancel where a case says so), and the installation is compared file by file.
#include "upgrade/UpgradeSteps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

#include <cstdio>
#include <unistd.h>

#include "AsNobody.h"
#include "SilentProgressWindows.h"
#include "TestPeers.h"
#include "ReleaseFixtures.h"
#include "core/Folders.h"
#include "core/StartWatch.h"
#include "core/UpdaterState.h"
#include "installation/RestorePoint.h"
#include "platform/MainThreadQueue.h"
#include "release/ReleaseManifest.h"
#include "upgrade/PreviousVersion.h"
#include "upgrade/UpgradeLock.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/UpgradeLog.h"

namespace {

using test::ReadText;
using test::Scratch;
using test::TreeListing;
using test::WriteText;

using FakeWindows = test::SilentProgressWindows;

// Runs a whole upgrade of a small made-up installation, from the served action list to the
// installed release, and checks what the user sees, what the log says and what lies on disk. The
// fixture builds the installation, packs and signs a release and starts the server; a case then
// serves an action list, may spoil something or set a fault, and hands TUpgradeSteps to
// TUpgradeProcedure::Run. FakeView keeps the last status text, size and end for comparison. Order
// matters in the arrangements: a list takes its digest from the archive as it is at that moment.
// The updater's state is global, so the fixture sets it up and clears it again.
struct FakeView : IUpgradeView {
    std::string text;
    std::optional<TUpgradeEnd> end;
    void BeginUpgrade() override {}
    void ShowStatus(const std::string& t) override { text = t; }
    void ShowDownloadSize(const std::string& s) override { size = s; }
    std::string size;
    void SetDialogEnabled(bool) override {}
    void EndUpgrade(TUpgradeEnd e) override { end = e; }
    void CloseUpgrade() override {}
};

// The archive's contents as relative paths: the first two replace installed files and new.txt has
// no counterpart, so one release covers both replacing and adding.
const char* const kReleaseFiles[] = {"bin/app", "docs/readme.txt", "new.txt"};

// Public, so that the cases' arrangements can serve their own action lists.
class UpgradeStepsTest : public ::testing::Test {
  public:
    // The server picks its answer from the query alone: appli_name=Demo with request=3 becomes
    // /Demo/request3.txt below site. A list that was not served is therefore a plain 404.
    UpgradeStepsTest()
        : nginx("    root " + site.Path() + ";\n    default_type text/plain;\n" +
                "    location = /update.php {\n" +
                "        try_files /$arg_appli_name/request$arg_request.txt =404;\n    }\n") {
        setenv("XDG_DATA_HOME", (data / "share").c_str(), 1);  // the trash of removed folders
        // MakeRelease holds an ASSERT, which needs a function returning void and so cannot stand
        // in a constructor. When it fails it leaves MakeRelease only, and the constructor goes on.
        MakeInstallation();
        MakeRelease();
        UpdaterState = TUpdaterState{};
        // The state is shared by the whole process. It is reset first so that nothing from an
        // earlier test remains beside the new folder.
        UpdaterState.ExeDir = exe.Path();
    }
    ~UpgradeStepsTest() override {
        UpdaterState = TUpdaterState{};
        unsetenv("XDG_DATA_HOME");
        // Download workers may outlive the run that started them. Waiting here, in the
        // destructor's body, lets them end while nginx and the scratch folders still exist, as
        // members are destroyed only afterwards.
        MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    }

    // Lays out version 1.0: two files the release replaces, a file and a folder that lists can
    // name as obsolete, the configuration holding the version, and a shortcut. The cases compare
    // against these exact texts.
    void MakeInstallation() {
        WriteText(exe / "bin/app", "old app", 0755);
        WriteText(exe / "docs/readme.txt", "old readme");
        WriteText(exe / "old.txt", "obsolete");
        WriteText(exe / "obsolete/data.bin", "obsolete folder");
        WriteText(exe / "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n");
        const std::string name = ExeFileName();
        // The settings file is named after the running test program with its last extension cut
        // off. Without a dot find_last_of gives npos, and substr then keeps the whole name.
        WriteText(exe / (name.substr(0, name.find_last_of('.')) + ".ini"),
                  "[application]\nname=Demo\nmain_program=bin/app\nfilename_config=app.cfg\n"
                  "param_appli_version=version\n");
        // The entry starts the main program directly and carries an argument, so the shortcut step
        // has both a target to change and something to preserve.
        WriteText(shortcuts / "demo.desktop",
                  "[Desktop Entry]\nType=Application\nName=Demo\nExec=" + exe.Path() +
                      "bin/app --fast\n");
    }

    // The release archive, signed as `app`'s release `version`.
    void MakeRelease(const std::string& app = "Demo", const std::string& version = "1.1") {
        // Each file's text is "new " and its own path, as in "new bin/app", so a file installed in
        // the wrong place would show by its content.
        for (const char* file : kReleaseFiles) WriteText(release / file, std::string("new ") + file);
        const std::string folder = site / "dl/rel/";
        // zip adds to an archive that already exists, so the old one is deleted first; otherwise
        // one spoiled by an earlier case would be carried over. Packing from inside the release
        // folder keeps the stored names relative, like bin/app.
        ASSERT_EQ(test::RunCommand("mkdir -p " + test::Quote(folder) + " && rm -f " +
                                   test::Quote(folder + "release.zip") + " && cd " +
                                   test::Quote(release.Path()) + " && zip -q -r " +
                                   test::Quote(folder + "release.zip") + " ."),
                  0);
        // Signing comes after packing because the signature covers the finished archive. The
        // application and version stand in the signed comment, which is how a case can offer a
        // correctly signed archive that belongs to something else.
        publisher.Sign(folder + "release.zip", false,
                       "timestamp:1\tfile:release.zip\tapp:" + app + "\tversion:" + version +
                           "\thashed");
    }

    // The action list the update server gives Demo (request 3) and its signature (request
    // 4), signed by `key` as `app`'s list for `version`.
    void ServeActionList(const std::string& text, const std::string& app = "Demo",
                         const std::string& version = "1.1",
                         const test::MinisignKey* key = nullptr) {
        // The text must be in place before it is signed, and the signature is then copied to the
        // name under which request 4 finds it. Changing request3.txt later leaves request4.txt as
        // the signature of the former text.
        WriteText(site / "Demo/request3.txt", text);
        (key ? *key : publisher)
            .Sign(site / "Demo/request3.txt", false,
                  "timestamp:1\tapp:" + app + "\tversion:" + version + "\tactionlist");
        WriteText(site / "Demo/request4.txt", ReadText(site / "Demo/request3.txt.minisig"));
    }
    // An action list naming the release archive with its size and SHA-256 as published, unless
    // `digest` says otherwise.
    std::string ActionList(const std::string& servers, const std::string& more = "",
                           std::optional<std::string> digest = std::nullopt) const {
        // The digest is computed at the time of the call. A case that changes the archive after
        // calling this gets a mismatch; one that rebuilds it beforehand gets a list that agrees
        // with it.
        if (!digest) {
            const auto published = FileDigestOf(site / "dl/rel/release.zip");
            digest = "filesize1=" + std::to_string(published->Size) +
                     "\nfilehash1=" + published->Sha256 + "\n";
        }
        // The servers, the file names and the digest all fall into [release]. As more follows
        // directly, it may begin with further [release] keys, such as check_shortcuts=1, before it
        // opens sections of its own.
        return "[release]\n" + servers + "filedir=/rel\nfilename1=release.zip\n" + *digest +
               more;
    }
    // Joined with filedir and filename1, this address leads to dl/rel/release.zip below site,
    // where MakeRelease puts the archive.
    std::string Server() const { return nginx.Url("/dl"); }

    // The values have to agree with the fixture's defaults: AppName and ReleaseVersion with what
    // MakeRelease and ServeActionList sign, InstalledVersion and VersionKey with app.cfg. A case
    // fails a check by departing from one of them.
    TUpgradeSettings Settings() const {
        TUpgradeSettings settings;
        settings.ExeDir = exe.Path();
        // Staging lies inside the installation folder, whereas TempFolder is a separate scratch
        // folder.
        settings.StagingFolder = exe / ".renew-warden-staging/";
        settings.TempFolder = temp.Path();
        settings.AppName = "Demo";
        settings.InstalledVersion = "1.0";
        settings.ReleaseVersion = "1.1";
        // Only the publisher's key is configured, so a list signed by a different MinisignKey has
        // no match here.
        settings.PublisherKeys = publisher.PublicKey();
        settings.UpdateServer = nginx.Url("");
        settings.LinkForUpdate = "/update.php";
        settings.ConnectTimeout = 5;
        settings.Network.access = HttpAccess::Direct;
        settings.ConfigFile = exe / "app.cfg";
        settings.VersionKey = "version";
        settings.MainProgram = "bin/app";
        // This differs from the test program's own name. The shortcut's new target and the
        // protection of the updater's files are both expected under this name.
        settings.UpdaterFileName = "Renew_Warden";
        settings.ShortcutFolders = {shortcuts.Path()};
        return settings;
    }

    // A fault at the n-th call of one kind in the transaction.
    static std::function<int(TransactionFault)> FailAt(TransactionFault where, int n, int error) {
        // The count lives in the closure and rises only for calls of the chosen kind, since &&
        // skips it for the others. Equality with n makes the fault strike once: with n = 3 the
        // matching calls get 0, 0, error, 0 and so on, so the rollback that follows is not hit by
        // it again.
        return [where, n, error, calls = 0](TransactionFault at) mutable {
            return at == where && ++calls == n ? error : 0;
        };
    }

    // Declared ahead of nginx because members are built in this order and nginx's configuration
    // needs site.Path(). Destruction runs backwards, so the server goes before the folder it
    // serves.
    Scratch exe, temp, site, release, shortcuts, data;
    // Holds the upgrade lock for the case that plays a second updater. The lock has to outlast the
    // arrangement, so it is kept here and not in the lambda.
    std::optional<TFileLock> otherUpdater;
    // Set by a case's arrangement, before the steps exist, and moved into them by the loop that
    // runs the cases.
    std::function<int(TransactionFault)> fault;
    test::MinisignKey publisher;
    NginxServer nginx;
};

// The full successful run, with every optional part of the list switched on: shortcuts, backup,
// and the removal of a file and a folder.
TEST_F(UpgradeStepsTest, EveryStepRunsAgainstTheServerAndTheInstallation) {
    // The backup path uses a backslash, as a list written for Windows would; the backup is still
    // expected to hold docs/readme.txt.
    ServeActionList(ActionList("download_server_adr1=" + Server() + "\n",
                               "check_shortcuts=1\n[save_action]\npath1=docs\\*.*\n"
                               "[files_to_delete]\nfile1=old.txt\n"
                               "[folders_to_delete]\ndir1=obsolete\n"));
    FakeWindows windows;
    FakeView view;
    TUpgradeSteps steps(Settings(), windows);
    // The procedure is a named object here, unlike in the other cases, because its action list is
    // looked at after the run.
    TUpgradeProcedure procedure(view);
    procedure.Run(steps);

    const std::int64_t size = FileDigestOf(site / "dl/rel/release.zip")->Size;
    // The text is compared whole, so a missing, additional or reordered status line fails the
    // case. Both sizes are computed, as the archive's length depends on the zip program and the
    // kept version's on what was moved aside.
    EXPECT_EQ(view.text,
              "Start upgrade\n"
              "Get action list ...                          : Done\n"
              "Download release ...                         : Done\n"
              "  full release, " +
                  SizeText(size) + "\n"
              "Save current Version ...                     : Done\n"
              "Remove obsolete files ...                    : Done\n"
              "Remove obsolete folders ...                  : Done\n"
              "Update shortcut(s) ...                       : Modified Shortcut:1\n"
              "Install release ...                          : Done successfuly\n"
              "Previous version kept to return to: " +
                  SizeText(static_cast<std::int64_t>(RestorePointBytes(exe.Path()))));
    EXPECT_EQ(view.end, TUpgradeEnd::Finished);
    EXPECT_EQ(view.size, SizeText(size));
    // What was replaced and removed is kept, moved, to return to; the first start is watched.
    EXPECT_EQ(RestorableVersions(exe.Path())->Previous, "1.0");
    EXPECT_EQ(ReadText(exe / kStartWatchName), "1.1\n");
    // The order is part of the check: the archive, then its signature, then the backup, and the
    // installation last.
    EXPECT_EQ(windows.shown, (std::vector<std::string>{
                                 "download release.zip", "download release.zip.minisig", "backup",
                                 "installation"}));
    for (const char* file : kReleaseFiles)
        EXPECT_EQ(ReadText(exe / file), std::string("new ") + file) << file;
    EXPECT_FALSE(Exists(exe / "old.txt"));
    EXPECT_FALSE(Exists(exe / "obsolete"));
    EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.1"), std::string::npos);
    // The program lies in bin/: the entry names the updater itself and keeps its arguments.
    EXPECT_NE(
        ReadText(shortcuts / "demo.desktop").find("Exec=" + exe.Path() + "Renew_Warden --fast\n"),
        std::string::npos)
        << ReadText(shortcuts / "demo.desktop");
    std::string names;
    // The backup of the installed version lies in the installation, named with the version.
    test::RunCommand("unzip -Z1 " + test::Quote(exe / ".renew-warden-backups/Demo_1.0_save.zip"),
                     &names);
    // unzip -Z1 prints one stored name per line. A single line proves that only the listed path
    // was saved and that no separate entry for docs/ was written.
    EXPECT_EQ(names, "docs/readme.txt\n");
    ASSERT_TRUE(procedure.ActionList());
    EXPECT_TRUE(procedure.ActionList()->CheckShortcuts);
    EXPECT_TRUE(Exists(exe / "actionlist.ini"));
}

// One table of failures, one loop. The cases share a single installation, so each run depends on
// the one before having left it untouched and on the cleanup at the loop's end.
TEST_F(UpgradeStepsTest, EveryWayToStopLeavesTheInstallationAsItWas) {
    struct Case {
        const char* name;
        std::function<void(UpgradeStepsTest&, FakeWindows&)> arrange;
        // Matched as the beginning of a line somewhere in the status text; it need not be the last
        // line or a complete one.
        std::string lastLine;  // a status line of the run's end
        std::string logged;    // what the upgrade log says of it
        std::string shown = {};  // the reason the log gives, when checked
    };
    // A loopback port with no listener, so connecting fails at once and the case does not have to
    // wait for a timeout.
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    // The first case serves nothing and depends on no list being left in site, which holds for the
    // first run and, through the cleanup, for later ones.
    const Case cases[] = {
        {"no action list", [](UpgradeStepsTest&, FakeWindows&) {},
         "Upgrading of the current version aborted.", "Get action list: HTTP status 404"},
        {"both download servers fail",
         [&](UpgradeStepsTest& t, FakeWindows&) {
             // The first address refuses the connection and the second answers 404. The log is
             // expected to name the 404, which shows that the second server was really tried.
             t.ServeActionList(t.ActionList("download_server_adr1=" + refused +
                                            "\ndownload_server_adr2=" + t.nginx.Url("/none") +
                                            "\n"));
         },
         "Upgrading of the current version aborted.", "release.zip: the server answered 404"},
        {"download cancelled",
         [](UpgradeStepsTest& t, FakeWindows& windows) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"));
             windows.cancelDownload = true;
         },
         "Upgrading of the current version aborted.", "Download server: "},
        {"backup cancelled",
         [](UpgradeStepsTest& t, FakeWindows& windows) {
             // The list needs a [save_action] section, or there would be no backup job to cancel.
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[save_action]\npath1=*.*\n"));
             windows.cancelBackup = true;
         },
         "Upgrading of the current version aborted.", "Download server: "},
        {"longer archive than the list says",
         [](UpgradeStepsTest& t, FakeWindows&) {
             // The list is made before the archive grows, so it gives the original size while the
             // server sends 8 bytes more. The removals are listed so that the checks can show they
             // were not carried out.
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"
                                            "[folders_to_delete]\ndir1=obsolete\n"));
             std::ofstream(t.site / "dl/rel/release.zip", std::ios::app) << "tampered";
         },
         "Upgrading of the current version aborted.", "bytes, the action list"},
        {"archive of the listed size with other bytes",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"));
             // Opening for both reading and writing keeps the file's contents, and two bytes are
             // overwritten in place. The length stays as listed, so the size check passes and the
             // hash has to find the difference.
             std::fstream zip(t.site / "dl/rel/release.zip", std::ios::in | std::ios::out);
             zip.seekp(10);
             zip << "XX";
         },
         "Upgrading of the current version aborted.", "SHA-256 is not the one"},
        {"list signed by another key",
         [](UpgradeStepsTest& t, FakeWindows&) {
             // A key pair made for this case. The signature is valid in itself, but its key is not
             // among the configured ones.
             const test::MinisignKey stranger;
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"), "Demo",
                               "1.1", &stranger);
         },
         "Upgrading of the current version aborted.", "which is not a configured publisher key"},
        {"list altered after signing",
         [](UpgradeStepsTest& t, FakeWindows&) {
             // ServeActionList has already copied the signature when the text is appended, so
             // request 4 still answers with the signature of the shorter list.
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"));
             std::ofstream(t.site / "Demo/request3.txt", std::ios::app)
                 << "[files_to_delete]\nfile1=docs/readme.txt\n";
         },
         "Upgrading of the current version aborted.", "is damaged or was altered"},
        {"another application's list",
         [](UpgradeStepsTest& t, FakeWindows&) {
             // The list is signed by the right key and lies at Demo's address; only the
             // application named in the signed comment differs.
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"), "Other");
         },
         "Upgrading of the current version aborted.", "is for app \"Other\", not \"Demo\""},
        {"an older release's list offered as newer",
         [](UpgradeStepsTest& t, FakeWindows&) {
             // Key, application and text are all in order here, so the version in the signed
             // comment is the one thing that gives the list away.
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"), "Demo",
                               "1.0");
         },
         "Upgrading of the current version aborted.", "is for version \"1.0\", not \"1.1\""},
        {"list without sizes and hashes",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n", "", ""));
         },
         "Upgrading of the current version aborted.", "gives no size and SHA-256"},
        {"another version's archive under this one's name",
         [](UpgradeStepsTest& t, FakeWindows&) {
             // The archive is rebuilt before the list is made, so size and hash agree with it.
             // Only the version in the archive's signature is left to refuse it; in the opposite
             // order the digest would fail first.
             t.MakeRelease("Demo", "1.0");
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"));
         },
         "Upgrading of the current version aborted.", "is for version \"1.0\", not \"1.1\""},
        {"another application's archive",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.MakeRelease("Other", "1.1");
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n"));
         },
         "Upgrading of the current version aborted.", "is for app \"Other\", not \"Demo\""},
        {"truncated archive",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"
                                            "[folders_to_delete]\ndir1=obsolete\n"));
             const std::string archive = t.site / "dl/rel/release.zip";
             // Cut after the list was made, so the listed size and hash describe the whole
             // archive. The ASSERT leaves only this lambda, and the loop would still run the case.
             ASSERT_EQ(::truncate(archive.c_str(), 100), 0);
         },
         "Upgrading of the current version aborted.", "Download: "},
        {"another updater holds the installation",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"));
             bool busy = false;
             std::string holder;
             // The lock is taken the way a real second updater would take it and stays held during
             // the run. The refusal is logged under the action list's step, before any download.
             t.otherUpdater = TakeUpgradeLock(t.exe.Path(), "Demo", busy, holder);
             ASSERT_TRUE(t.otherUpdater);
         },
         "Upgrading of the current version aborted.",
         "Get action list: An update of Demo is in progress"},
        // A removal that cannot be journalled or set aside is rolled back with the reason.
        {"the journal's plan cannot be written",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"));
             t.fault = t.FailAt(TransactionFault::JournalWrite, 1, ENOSPC);
         },
         "Upgrading of the current version aborted.",
         "Removal: Cannot begin the installation: cannot write the journal",
         "No space left on device"},
        {"the journal's plan cannot be flushed",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"));
             // The first flush belongs to the journal's plan, so the run fails before anything has
             // been moved.
             t.fault = t.FailAt(TransactionFault::JournalFlush, 1, EIO);
         },
         "Upgrading of the current version aborted.", "Input/output error", "Input/output error"},
        {"the first removal cannot be moved aside",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"
                                            "[folders_to_delete]\ndir1=obsolete\n"));
             // Files are removed before folders, so the first move aside is that of old.txt, and
             // the message is expected to name it.
             t.fault = t.FailAt(TransactionFault::SetAsideMove, 1, EACCES);
         },
         "Upgrading of the current version aborted.",
         "old.txt\": cannot move it aside (Permission denied)", "Permission denied"},
        {"a folder's removal cannot be journalled",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"
                                            "[folders_to_delete]\ndir1=obsolete\n"));
             // The first flush is the plan's, and by the third the run has reached the folder. By
             // then old.txt has been set aside and must come back. A change in how often the
             // journal is flushed shifts this number.
             t.fault = t.FailAt(TransactionFault::JournalFlush, 3, EIO);
         },
         "Upgrading of the current version aborted.",
         "Removal: Cannot remove", "cannot write the journal (Input/output error)"},
        {"a move of the release fails",
         [](UpgradeStepsTest& t, FakeWindows&) {
             t.ServeActionList(t.ActionList("download_server_adr1=" + t.Server() + "\n",
                                            "[files_to_delete]\nfile1=old.txt\n"));
             // The removals are done when the third move of the release fails, so the rollback has
             // to undo both installed files and removals. The run ends on the installation's own
             // line instead of the general abort message.
             t.fault = t.FailAt(TransactionFault::TreeMove, 3, EIO);
         },
         "Install release ...", "Installation: Cannot install", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeStepsTest& fixture = *this;
        Scratch logFolder;
        // Taken before the arrangement and limited to bin/; the remaining files are compared one
        // by one by their contents below.
        const std::string before = TreeListing(exe.Path() + "bin");
        FakeWindows windows;
        // Has to precede the construction of the steps, since it may set the fault that is moved
        // into them.
        c.arrange(fixture, windows);
        FakeView view;
        TUpgradeLog log(logFolder / "upgrade.log", "Demo 1.0 -> 1.1");
        TUpgradeSteps steps(Settings(), windows);
        // exchange leaves the member empty, so a fault set for one case cannot reach the next.
        steps.InjectFault = std::exchange(fault, {});
        TUpgradeProcedure(view, &log).Run(steps);

        // The line break put in front of both texts ties the match to the start of a line and lets
        // the very first line match too.
        EXPECT_NE(("\n" + view.text).find("\n" + c.lastLine), std::string::npos) << view.text;
        // A failure, unlike the user's cancel, sends the user to the log.
        if (view.text.find(": Aborted") == std::string::npos) {
            EXPECT_TRUE(view.text.ends_with("\nSee " + std::string(logFolder / "upgrade.log")))
                << view.text;
        }
        // The box shows the reason's beginning, the log the whole of it.
        EXPECT_NE(ReadText(logFolder / "upgrade.log").find(c.shown), std::string::npos)
            << ReadText(logFolder / "upgrade.log");
        EXPECT_NE(ReadText(logFolder / "upgrade.log").find(c.logged), std::string::npos)
            << ReadText(logFolder / "upgrade.log");
        EXPECT_EQ(TreeListing(exe.Path() + "bin"), before);
        EXPECT_EQ(ReadText(exe / "docs/readme.txt"), "old readme");
        EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.0"), std::string::npos);
        EXPECT_EQ(ReadText(exe / "old.txt"), "obsolete");
        EXPECT_EQ(ReadText(exe / "obsolete/data.bin"), "obsolete folder");
        // Without this the lock would stay held and the following cases would be refused as a
        // second updater.
        otherUpdater.reset();
        for (const char* request : {"Demo/request3.txt", "Demo/request4.txt"})
            std::remove((site / request).c_str());
        // Replaces an archive that the case may have lengthened, cut, altered or signed for
        // something else with a proper one for Demo 1.1.
        MakeRelease();
    }
}

// The commit point is the transaction's last journal flush: failing the n-th flush for n = 1,
// 2, ... until a run gets through finds it. Every failed run, the commit's among them, ends with
// the old installation and its reason in the log; the box shows the commit's reason whole.
TEST_F(UpgradeStepsTest, AFailedFlushOfTheCommitPointRollsBackAndSaysWhy) {
    // Overwritten by each failed run, so after the loop they hold the last failure. Were there 6
    // flushes, runs 1 to 6 would fail, run 7 would finish, and these would describe run 6.
    std::string commitText, commitLog;
    bool finished = false;
    // The limit keeps the loop finite should no run ever get through; the assertion after it then
    // reports that.
    for (int flush = 1; flush <= 40 && !finished; ++flush) {
        SCOPED_TRACE("flush " + std::to_string(flush));
        // Served anew in every round, because a failed round ends by deleting the list and its
        // signature.
        ServeActionList(ActionList("download_server_adr1=" + Server() + "\n",
                                   "[files_to_delete]\nfile1=old.txt\n"));
        Scratch logFolder;
        FakeWindows windows;
        FakeView view;
        TUpgradeLog log(logFolder / "upgrade.log", "Demo 1.0 -> 1.1");
        TUpgradeSteps steps(Settings(), windows);
        steps.InjectFault = FailAt(TransactionFault::JournalFlush, flush, EIO);
        TUpgradeProcedure(view, &log).Run(steps);
        finished = view.end == TUpgradeEnd::Finished;
        // Leaves before the checks for the old installation, which a finished run has replaced.
        if (finished) break;

        commitText = view.text;
        commitLog = ReadText(logFolder / "upgrade.log");
        EXPECT_EQ(view.end, TUpgradeEnd::Aborted);
        EXPECT_NE(commitLog.find("Input/output error"), std::string::npos) << commitLog;
        EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.0"), std::string::npos);
        EXPECT_EQ(ReadText(exe / "old.txt"), "obsolete");
        EXPECT_EQ(ReadText(exe / "docs/readme.txt"), "old readme");
        for (const char* request : {"Demo/request3.txt", "Demo/request4.txt"})
            std::remove((site / request).c_str());
        MakeRelease();
    }
    ASSERT_TRUE(finished);
    // The last failure was the commit's: the version write's message comes with its reason.
    EXPECT_NE(commitText.find("The system is not able to modify the configuration file!\n"
                              "  cannot write the journal: Input/output error\n"),
              std::string::npos)
        << commitText;
    EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.1"), std::string::npos);
}

TEST_F(UpgradeStepsTest, TheListNeverRemovesTheUpdatersOwnFilesAndTheLogSaysSo) {
    WriteText(exe / "Renew_Warden", "the updater", 0755);
    WriteText(exe / "Renew_Warden.ini", "[application]\nname=Demo\n");
    WriteText(exe / ".renew-warden-backups/Demo_0.9_save.zip", "an earlier backup");
    // old.txt stands among the protected names to show that such an entry is skipped by itself and
    // the rest of the list is still carried out.
    ServeActionList(ActionList("download_server_adr1=" + Server() + "\n",
                               "[files_to_delete]\nfile1=Renew_Warden\nfile2=Renew_Warden.ini\n"
                               "file3=old.txt\n"
                               "[folders_to_delete]\ndir1=.renew-warden-backups\n"));
    Scratch logFolder;
    FakeWindows windows;
    FakeView view;
    TUpgradeLog log(logFolder / "upgrade.log", "Demo 1.0 -> 1.1");
    TUpgradeSteps steps(Settings(), windows);
    TUpgradeProcedure(view, &log).Run(steps);

    // Skipping a protected entry is not a failure: the run finishes, and the log alone tells of
    // it.
    EXPECT_EQ(view.end, TUpgradeEnd::Finished) << view.text;
    EXPECT_EQ(ReadText(exe / "Renew_Warden"), "the updater");
    EXPECT_EQ(ReadText(exe / "Renew_Warden.ini"), "[application]\nname=Demo\n");
    EXPECT_EQ(ReadText(exe / ".renew-warden-backups/Demo_0.9_save.zip"), "an earlier backup");
    EXPECT_FALSE(Exists(exe / "old.txt"));
    const std::string logged = ReadText(logFolder / "upgrade.log");
    for (const char* line :
         {"Skipped the removal of Renew_Warden: the updater's own Renew_Warden",
          "Skipped the removal of Renew_Warden.ini: the updater's own Renew_Warden.ini",
          "Skipped the removal of .renew-warden-backups: the updater's own "
          ".renew-warden-backups/"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
}

TEST_F(UpgradeStepsTest, AFolderLinkOutOfTheInstallationFailsTheUpgradeBeforeAnyChange) {
    Scratch outside;
    // Moves docs out of the installation and puts a link in its place. The release contains
    // docs/readme.txt, so installing it through the link would write into a folder outside.
    ASSERT_EQ(std::rename((exe / "docs").c_str(), (outside / "docs").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "docs").c_str(), (exe / "docs").c_str()), 0);
    ServeActionList(ActionList("download_server_adr1=" + Server() + "\n",
                               "[files_to_delete]\nfile1=old.txt\n"));
    const std::string before = TreeListing(exe.Path() + "bin");
    FakeWindows windows;
    FakeView view;
    TUpgradeSteps steps(Settings(), windows);
    TUpgradeProcedure(view).Run(steps);

    EXPECT_EQ(view.end, TUpgradeEnd::Aborted);
    // The box shows the reason's beginning; the whole of it names the link.
    EXPECT_NE(view.text.find("Error!\n  Cannot install \"docs/\""), std::string::npos)
        << view.text;
    // Checked at its real place, since a write through the link would have landed there.
    EXPECT_EQ(ReadText(outside / "docs/readme.txt"), "old readme");
    EXPECT_EQ(TreeListing(exe.Path() + "bin"), before);
    EXPECT_EQ(ReadText(exe / "old.txt"), "obsolete");
    EXPECT_NE(ReadText(exe / "app.cfg").find("version=1.0"), std::string::npos);
}

TEST_F(UpgradeStepsTest, AReleaseWithANewUpdaterRecordsItsReplacementWithTheCommit) {
    WriteText(release / NewExecutableName, "new updater");
    // Packed again because the archive from the constructor lacks the new updater. The list must
    // come after it to carry the new digest.
    MakeRelease();
    // The key belongs to [release], so it is passed along with the server lines, which stand in
    // that section.
    ServeActionList(ActionList("download_server_adr1=" + Server() + "\n" +
                               "Upgrade_Renew_Warden=1\n"));
    FakeWindows windows;
    FakeView view;
    TUpgradeSteps steps(Settings(), windows);
    TUpgradeProcedure(view).Run(steps);

    EXPECT_EQ(view.end, TUpgradeEnd::Finished) << view.text;
    EXPECT_EQ(ReadText(exe / NewExecutableName), "new updater");
    // The new updater is installed under its own separate name, and the record of the pending
    // replacement must equal the one computed for this folder.
    EXPECT_EQ(ReadText(exe / PendingReplacementName), PendingReplacementRecord(exe.Path()));
}

}  // namespace

// An installation its user cannot change, with nobody to ask for the administrator's consent:
// the upgrade ends before the download, and nothing is written into the installation.
TEST_F(UpgradeStepsTest, AnInstallationForAllUsersWithNoOneToAskEndsBeforeTheDownload) {
    // Served once for both rounds, as neither changes it. The test has to run as root, since it
    // gives files away with chown.
    ServeActionList(ActionList("download_server_adr1=" + Server() + "\n",
                               "[files_to_delete]\nfile1=old.txt\n"));
    // The order counts: the first round needs the folder as root created it, and the second
    // changes its owner for good.
    const struct {
        const char* name;
        bool nobodyOwnsTheFolder;  // else root does, as an installer for all users leaves it
    } cases[] = {{"the folder is root's", false}, {"a file to remove is root's", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.nobodyOwnsTheFolder) {
            ASSERT_EQ(test::RunCommand("chown -R 65534:65534 " + test::Quote(exe.Path()) +
                                       " && chown 0:0 " + test::Quote(exe / "old.txt")),
                      0);
        }
        Scratch user;
        // The user's own folder must belong to the unprivileged account, or the list could not be
        // stored there in the first round.
        ASSERT_EQ(::chown(user.Path().c_str(), test::kNobody, test::kNobody), 0);
        TUpgradeSettings settings = Settings();
        settings.UserDownloadBase = user / "cache/";
        settings.ConsentAvailable = false;
        FakeWindows windows;
        FakeView view;
        {
            // The account is changed for this block only, so the checks below run as the original
            // user again and can read everything.
            test::AsNobody nobody;
            // If the change did not take effect, root could write everywhere and the case would
            // prove nothing about permissions.
            ASSERT_TRUE(nobody.Active());
            TUpgradeSteps steps(settings, windows);
            TUpgradeProcedure(view).Run(steps);
        }
        EXPECT_EQ(view.text,
                  "Start upgrade\n"
                  "Get action list ...                          : Done\n"
                  "Demo is installed for all users: ask an administrator to update it\n"
                  "Upgrading of the current version aborted.");
        EXPECT_EQ(view.end, TUpgradeEnd::Aborted);
        // No window was opened at all, so neither a download nor an installation was begun.
        EXPECT_TRUE(windows.shown.empty());
        EXPECT_EQ(ReadText(exe / "bin/app"), "old app");
        EXPECT_TRUE(Exists(exe / "old.txt"));
        EXPECT_FALSE(Exists(exe / ".renew-warden-staging/release.zip"));
        // A folder the user may write gets the list, as ever; one it may not, nothing.
        EXPECT_EQ(Exists(user / "cache/actionlist.ini"), !c.nobodyOwnsTheFolder);
        EXPECT_EQ(Exists(exe / "actionlist.ini"), c.nobodyOwnsTheFolder);
    }
}
