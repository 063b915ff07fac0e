// The whole upgrade as a user runs it: the start-up sequence finds a newer release on nginx,
// the test clicks "Update now" on the real dialog, the release is downloaded, checked,
// backed up and installed, and "Launch Application" starts the new program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "LaunchRecord.h"
#include "ShownReleaseDialog.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "app/QtStartupWindows.h"
#include "app/StartupSequence.h"
#include "core/Folders.h"
#include "core/StartWatch.h"
#include "core/UpdaterState.h"
#include "gui/ReleaseDialog.h"
#include "updateclient/ReleaseCheck.h"
#include "release/ReleaseManifest.h"

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Every file below `root` with its bytes and mode, links as their targets; `skip` names
// top-level entries left out.
std::map<std::string, std::string> Listing(const fs::path& root,
                                           const std::vector<std::string>& skip = {}) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        const std::string top = relative.substr(0, relative.find('/'));
        if (std::find(skip.begin(), skip.end(), top) != skip.end()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) continue;
        struct stat info {};
        ::stat(it->path().c_str(), &info);
        // Small texts as they are, anything longer by a hash, so a failure stays readable.
        const std::string bytes = ReadFile(it->path());
        files[relative] =
            std::to_string(info.st_mode & 0777) + ":" +
            (bytes.size() <= 64 ? bytes : std::to_string(std::hash<std::string>{}(bytes)));
    }
    return files;
}

class UpgradeEndToEndTest : public ::testing::Test {
  protected:
    UpgradeEndToEndTest() {
        UpdaterState = TUpdaterState{};
        ::setenv("RW_RECORD_FILE", RecordPath().c_str(), 1);
        MakeKey();
        MakeInstallation();
        MakeRelease();
    }
    ~UpgradeEndToEndTest() override { UpdaterState = TUpdaterState{}; }

    fs::path Root() const { return dir.Path(); }
    std::string InstallDir() const { return Root().string() + "/my install/"; }
    fs::path Www() const { return Root() / "www"; }
    std::string RecordPath() const { return (Root() / "record.txt").string(); }

    void MakeKey() {
        ASSERT_EQ(Shell("minisign -G -W -f -p '" + (Root() / "pub.key").string() + "' -s '" +
                        (Root() / "sec.key").string() + "' >/dev/null"),
                  0);
        // The key is the line after the comment.
        const std::string file = ReadFile(Root() / "pub.key");
        const std::size_t start = file.find('\n') + 1;
        publicKey = file.substr(start, file.find('\n', start) - start);
    }

    void MakeInstallation() {
        WriteFile(InstallDir() + "bin/app", ReadFile(RW_RECORDER_PATH), 0755);
        WriteFile(InstallDir() + "lib/core.dll", "core 1.0");
        WriteFile(InstallDir() + "data/old.dat", "obsolete");
        WriteFile(InstallDir() + "plugins_old/x.so", "old plugin");
        WriteFile(InstallDir() + "app.cfg", "[RenewWarden]\r\nversion=1.0\r\n");
    }

    // Packs `part` of the staging tree into releases/2.0/<part>.zip and signs it.
    void Publish(const std::string& part) {
        fs::create_directories(Www() / "releases/2.0");
        const std::string archive = (Www() / "releases/2.0" / (part + ".zip")).string();
        ASSERT_EQ(Shell(std::string(RWZIP_PATH) + " add '" + archive + "' -C '" +
                        (Root() / "stage" / part).string() + "' '*.*' >/dev/null"),
                  0);
        Sign(archive, "timestamp:1\tfile:" + part + ".zip\tapp:Sample\tversion:2.0\thashed");
    }

    void Sign(const std::string& file, const std::string& trustedComment) {
        ASSERT_EQ(Shell("minisign -S -s '" + (Root() / "sec.key").string() + "' -t '" +
                        trustedComment + "' -m '" + file + "' >/dev/null"),
                  0);
    }

    // filesizeN and filehashN of the published archives, numbered as the action list names
    // them: one.zip, two.zip, then three.zip where a test publishes it.
    std::string Digests() const {
        std::string lines;
        int n = 0;
        for (const char* part : {"one", "two", "three"}) {
            const auto digest =
                FileDigestOf((Www() / "releases/2.0" / (std::string(part) + ".zip")).string());
            if (!digest) continue;
            const std::string number = std::to_string(++n);
            lines += "filesize" + number + "=" + std::to_string(digest->Size) + "\nfilehash" +
                     number + "=" + digest->Sha256 + "\n";
        }
        return lines;
    }

    // Two archives made with rwzip, signed with minisign: the new program and a library.
    void MakeRelease() {
        const fs::path stage = Root() / "stage";
        WriteFile(stage / "one/bin/app", ReadFile(RW_RECORDER_PATH) + std::string(16, '\n'),
              0755);
        WriteFile(stage / "one/lib/core.dll", "core 2.0");
        WriteFile(stage / "two/lib/new.dll", "new in 2.0");
        WriteFile(stage / "two/docs/readme.txt", "read me");
        Publish("one");
        Publish("two");
    }

    // The updater's settings (named after `updaterName`) and the server's replies; `release`
    // adds lines to the action list's [release] section.
    void WriteSettings(const std::string& downloadServer1, bool removals = true,
                       const std::string& updaterName = ExeFileName(),
                       const std::string& release = "") {
        WriteFile(InstallDir() + updaterName.substr(0, updaterName.find_last_of('.')) + ".ini",
              "[application]\ncheck_release=1\nname=Sample\nmain_program=bin/app\n"
              "process_priority=2\nfilename_config=app.cfg\nparam_appli_version=version\n"
              "[server]\nserver_addr1=" +
                  nginx.Url("") +
                  "\ninternet_option_connect_timeout=5\nINTERNET_OPEN_TYPE=1\n"
                  "link_for_update=/update.php\nrelease_public_key=" +
                  publicKey + "\n");
        WriteFile(Www() / "replies/1/Sample", "2.0;15/12/2026");
        WriteFile(Www() / "replies/2/Sample", "Version 2.0\nFaster.\n");
        WriteFile(Www() / "replies/3/Sample",
              "[release]\ndownload_server_adr1=" + downloadServer1 +
                  "\ndownload_server_adr2=" + nginx.Url("") +
                  "\nfiledir=/releases/2.0\nfilename1=one.zip\nfilename2=two.zip\n" +
                  Digests() + release + "[save_action]\npath1=lib\\*.*\npath2=bin\\app\n" +
                  (removals ? "[files_to_delete]\nfile1=data\\old.dat\n"
                              "[folders_to_delete]\ndir1=plugins_*\n"
                            : ""));
        // Request 4: the publisher's signature of the action list, for this version.
        Sign((Www() / "replies/3/Sample").string(),
             "timestamp:1\tapp:Sample\tversion:2.0\tactionlist");
        fs::create_directories(Www() / "replies/4");
        fs::rename(Www() / "replies/3/Sample.minisig", Www() / "replies/4/Sample");
    }

    // Runs the start-up sequence; `onDialog` runs once the release dialog is shown.
    int RunWithDialog(std::function<void(TFormMainScreen&)> onDialog) {
        auto* timer = new QTimer(qApp);
        int ticks = 0;
        QObject::connect(timer, &QTimer::timeout, [timer, onDialog, ticks]() mutable {
            if (TFormMainScreen* const dialog = ShownReleaseDialog()) {
                timer->stop();
                timer->deleteLater();
                onDialog(*dialog);
            } else if (++ticks > 400) {
                timer->deleteLater();
            }
        });
        timer->start(50);
        QtStartupWindows windows;
        TManageCheck check({[this] { return InstallDir(); }, nginx.Url("/probe")});
        return RunStartup(check, windows);
    }

    TempDir dir;
    std::string publicKey;
    NginxServer nginx{
        "default_type application/octet-stream;\n"
        "root " +
        Www().string() +
        ";\n"
        "location = /update.php {\n"
        "    root " +
        (Www() / "replies").string() +
        ";\n"
        "    try_files /$arg_request/$arg_appli_name =404;\n"
        "}\n"};
};

TEST_F(UpgradeEndToEndTest, UpdateNowInstallsTheSignedReleaseAndLaunchesIt) {
    // The first download server refuses connections; the second serves.
    WriteSettings("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
    std::string status;
    bool launchShown = false;
    std::string size;
    const int exitCode = RunWithDialog([&](TFormMainScreen& dialog) {
        EXPECT_FALSE(dialog.LabelSizeValue->isVisible());
        dialog.BitBtnUpdate->click();
        status = dialog.RichEdit1->toPlainText().toStdString();
        if (dialog.Label6->isVisible()) size = dialog.LabelSizeValue->text().toStdString();
        launchShown = dialog.BitBtnStart->isVisible();
        if (launchShown)
            dialog.BitBtnStart->click();
        else
            dialog.close();
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(status.find("Install release ...                          : Done successfuly"),
              std::string::npos)
        << status;
    EXPECT_TRUE(launchShown);
    // The signed list's sizes of the two archives, shown before the download began.
    EXPECT_TRUE(size.ends_with(" KB") || size.ends_with(" bytes")) << size;

    // The installation holds the release, without the obsolete files, and its new version.
    const auto files = Listing(InstallDir(), {ExeFileNameWithExtension(".log"), "bin"});
    EXPECT_EQ(files.at("lib/core.dll"), "420:core 2.0");
    EXPECT_EQ(files.at("lib/new.dll"), "420:new in 2.0");
    EXPECT_EQ(files.at("docs/readme.txt"), "420:read me");
    EXPECT_FALSE(files.contains("data/old.dat"));
    EXPECT_FALSE(fs::exists(InstallDir() + "plugins_old"));
    EXPECT_NE(ReadFile(InstallDir() + "app.cfg").find("version=2.0"), std::string::npos);
    EXPECT_EQ(ReadFile(InstallDir() + "bin/app"),
              ReadFile(RW_RECORDER_PATH) + std::string(16, '\n'));
    // Closing removed the staging folder and the action list.
    EXPECT_FALSE(fs::exists(InstallDir() + "actionlist.ini"));
    EXPECT_FALSE(fs::exists(InstallDir() + ".renew-warden-staging"));

    // The backup holds the saved files of the old version, in the installation's backup folder.
    const std::string backup = InstallDir() + ".renew-warden-backups/Sample_1.0_save.zip";
    EXPECT_EQ(Shell("unzip -t -qq '" + backup + "'"), 0);
    EXPECT_EQ(Shell("unzip -p '" + backup + "' lib/core.dll | grep -q 'core 1.0'"), 0);

    // "Launch Application" started the new program.
    EXPECT_NE(WaitForLaunchRecord(RecordPath()).find("arg=" + InstallDir() + "bin/app\n"),
              std::string::npos);
}

TEST_F(UpgradeEndToEndTest, ATamperedArchiveFailsTheDownloadAndChangesNothing) {
    WriteSettings(nginx.Url(""), false);
    const fs::path archive = Www() / "releases/2.0/two.zip";
    std::string bytes = ReadFile(archive);
    bytes[bytes.size() / 2] ^= 0x01;
    WriteFile(archive, bytes);
    const auto before = Listing(InstallDir());

    std::string status;
    RunWithDialog([&](TFormMainScreen& dialog) {
        dialog.BitBtnUpdate->click();
        status = dialog.RichEdit1->toPlainText().toStdString();
        EXPECT_TRUE(dialog.BitBtnUpdate->isEnabled());
        dialog.close();
    });
    // Checked right after the download, before the backup, the removals and the installation.
    EXPECT_NE(status.find("Download release ...                         : Failed\n"
                          "  two.zip: the file's SHA-256 is not the one"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\nUpgrading of the current version aborted.\nSee " + InstallDir() +
                          ExeFileNameWithExtension(".log")),
              std::string::npos)
        << status;
    EXPECT_NE(ReadFile(InstallDir() + ExeFileNameWithExtension(".log"))
                  .find("two.zip: the file's SHA-256 is not the one the action list names"),
              std::string::npos);
    // The check drew the installation's rollout number: the updater's own, as the lock is.
    EXPECT_EQ(Listing(InstallDir(), {ExeFileNameWithExtension(".log"), ".renew-warden.lock",
                                     ".renew-warden.rollout"}),
              before);
}

}  // namespace

namespace {

TEST_F(UpgradeEndToEndTest, ClosingAfterTheUpgradeSwapsInTheNewUpdater) {
    // The installed updater is the real program driven by a user's clicks: "Update now",
    // then the close box. The release brings its successor and new settings.
    const std::string updater = InstallDir() + "Renew_Warden";
    WriteFile(updater, ReadFile(RW_CLICKING_UPDATER_PATH), 0755);
    WriteFile(Root() / "stage/three/Renew_Warden.new", ReadFile(RW_RECORDER_PATH));
    WriteFile(Root() / "stage/three/Renew_Warden.config", "[application]\nname=New settings\n");
    Publish("three");
    WriteSettings(nginx.Url(""), false, "Renew_Warden",
                  "filename3=three.zip\nUpgrade_Renew_Warden=1\n");

    EXPECT_EQ(Shell("timeout 60 '" + updater + "' 2>/dev/null"), 0);
    // The script waits for the updater to end, then swaps the files and deletes itself.
    const auto swapped = [&] {
        return !fs::exists(InstallDir() + "batch_update.sh") &&
               ReadFile(updater) == ReadFile(RW_RECORDER_PATH);
    };
    ASSERT_TRUE(WaitUntil(swapped, std::chrono::seconds(40)));
    EXPECT_EQ(ReadFile(InstallDir() + "Renew_Warden.ini"), "[application]\nname=New settings\n");
    EXPECT_FALSE(fs::exists(InstallDir() + "Renew_Warden.new"));
    EXPECT_FALSE(fs::exists(InstallDir() + "Renew_Warden.config"));
    EXPECT_EQ(ReadFile(InstallDir() + "lib/new.dll"), "new in 2.0");

    // The new executable runs.
    EXPECT_EQ(Shell("'" + updater + "' first-start"), 0);
    EXPECT_NE(WaitForLaunchRecord(RecordPath()).find("arg=first-start\n"), std::string::npos);
}

}  // namespace

namespace {

// A release whose program cannot start here: 1.0 is upgraded to a 2.0 whose program exits
// with status 3 at once, launched from the dialog's "Launch Application".
class FailedStartEndToEndTest : public UpgradeEndToEndTest {
  protected:
    void SetUp() override {
        WriteFile(Root() / "stage/one/bin/app", "#!/bin/sh\nexit 3\n", 0755);
        Publish("one");
        WriteSettings(nginx.Url(""));
        before = Listing(InstallDir(), kNotInstalled);
        RunWithDialog([](TFormMainScreen& dialog) {
            dialog.BitBtnUpdate->click();
            if (dialog.BitBtnStart->isVisible())
                dialog.BitBtnStart->click();
            else
                dialog.close();
        });
        ASSERT_EQ(ReadFile(InstallDir() + "bin/app"), "#!/bin/sh\nexit 3\n");
        // The updater waited for the first launch and saw it fail.
        ASSERT_EQ(ReadFile(InstallDir() + kFailedStartName), "2.0\n");
        ASSERT_FALSE(fs::exists(InstallDir() + kStartWatchName));
        fs::remove(RecordPath());
    }

    // A start whose message box, if one comes, is answered with `button`; `asked` gets its
    // text and `dialog` whether the release dialog showed (it is closed then).
    int StartAnswering(QMessageBox::StandardButton button, std::string& asked, bool& dialog) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [button, &asked, &dialog] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text().toStdString();
                box->button(button)->click();
            } else if (TFormMainScreen* const shown = ShownReleaseDialog()) {
                dialog = true;
                shown->close();
            }
        });
        timer->start(50);
        QtStartupWindows windows;
        TManageCheck check({[this] { return InstallDir(); }, nginx.Url("/probe")});
        const int code = RunStartup(check, windows);
        delete timer;
        return code;
    }

    // What the updater itself keeps in the installation, apart from the application.
    const std::vector<std::string> kNotInstalled{ExeFileNameWithExtension(".log"),
                                                 ".renew-warden.lock", ".renew-warden-backups",
                                                 ".renew-warden-declined", ".renew-warden.rollout",
                                                 kFailedStartName};
    std::map<std::string, std::string> before;
};

TEST_F(FailedStartEndToEndTest, YesReturnsToExactlyTheOldVersionWhichIsLaunchedAndKept) {
    std::string asked;
    bool dialog = false;
    EXPECT_EQ(StartAnswering(QMessageBox::Yes, asked, dialog), 0);
    EXPECT_EQ(asked, "Sample 2.0 did not start. Return to 1.0?");
    EXPECT_FALSE(dialog);  // 2.0 is not offered again
    EXPECT_EQ(Listing(InstallDir(), kNotInstalled), before);  // files, modes and version
    EXPECT_FALSE(fs::exists(InstallDir() + ".renew-warden-previous"));
    EXPECT_NE(WaitForLaunchRecord(RecordPath()).find("arg=" + InstallDir() + "bin/app\n"),
              std::string::npos);

    // Later starts neither ask nor offer 2.0.
    asked.clear();
    EXPECT_EQ(StartAnswering(QMessageBox::Yes, asked, dialog), 0);
    EXPECT_EQ(asked, "");
    EXPECT_FALSE(dialog);
    EXPECT_EQ(Listing(InstallDir(), kNotInstalled), before);
}

TEST_F(FailedStartEndToEndTest, NoKeepsTheNewVersionAndNeverAsksAgain) {
    const auto upgraded = Listing(InstallDir(), kNotInstalled);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        std::string asked;
        bool dialog = false;
        EXPECT_EQ(StartAnswering(QMessageBox::No, asked, dialog), 0);
        EXPECT_EQ(asked, start == 0 ? "Sample 2.0 did not start. Return to 1.0?" : "");
        EXPECT_FALSE(dialog);
        EXPECT_EQ(Listing(InstallDir(), kNotInstalled), upgraded);
        EXPECT_FALSE(fs::exists(InstallDir() + kFailedStartName));
    }
}

}  // namespace
