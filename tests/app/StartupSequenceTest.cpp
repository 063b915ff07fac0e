#include "app/StartupSequence.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ReleaseDialogFixture.h"
#include "core/Folders.h"
#include "gui/ArchiveProgressWindow.h"
#include "gui/DownloadWindow.h"
#include "gui/ReleaseDialog.h"
#include "gui/WaitWindow.h"
#include "server/ReleaseCheck.h"

namespace fs = std::filesystem;

namespace {

class StartupSequenceTest : public ReleaseDialogFixture {
  protected:
    // The settings file of the program named `program` and the application's configuration.
    void WriteProgramSettings(const std::string& program, const std::string& appName,
                              const std::string& config = "app.cfg") {
        std::ofstream(InstallDir() + program + ".ini")
            << "[application]\ncheck_release=1\nname=" << appName
            << "\nmain_program=bin/recorder\nprocess_priority=2\nfilename_config=" << config
            << "\nparam_appli_version=version\n[server]\nserver_addr1=" << nginx.Url("")
            << "\ninternet_option_connect_timeout=5\nINTERNET_OPEN_TYPE=1\n"
            << "link_for_update=/update.php\n";
        if (!fs::exists(InstallDir() + config))
            std::ofstream(InstallDir() + config) << "[RenewWarden]\r\nversion=1.0\r\n";
    }
    void WriteSettings(const std::string& appName, const std::string& config = "app.cfg") {
        const std::string exe = ExeFileName();
        WriteProgramSettings(exe.substr(0, exe.find_last_of('.')), appName, config);
    }

    int Run() {
        TManageCheck check({[this] { return InstallDir(); }, nginx.Url("/probe")});
        return RunStartup(check);
    }

    // Calls `step` on the main thread every 50 ms while the sequence runs, until it answers
    // true; gives up after ten seconds.
    void WhileRunning(std::function<bool()> step) {
        auto* timer = new QTimer(qApp);
        int ticks = 0;
        QObject::connect(timer, &QTimer::timeout, [timer, step, ticks]() mutable {
            if (step() || ++ticks > 200) timer->deleteLater();
        });
        timer->start(50);
    }

    // Closes the next message box and keeps its text.
    void AnswerMessageBox(QString& text) {
        WhileRunning([&text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            text = box->text();
            box->done(QMessageBox::Ok);
            return true;
        });
    }

    size_t RequestsFor(int request) const {
        size_t count = 0;
        for (const auto& line : nginx.RequestLines())
            count += line.starts_with("GET /update.php?request=" + std::to_string(request));
        return count;
    }
};

TEST_F(StartupSequenceTest, NoNewerReleaseStartsTheApplicationAndEnds) {
    SetRelease("Same", "1.0;03/01/2008");
    WriteSettings("Same");
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"), std::string::npos);
    EXPECT_EQ(FormMainScreen, nullptr);
    EXPECT_EQ(FormWaitAnim, nullptr);
    EXPECT_EQ(RequestsFor(2), 0u);
}

TEST_F(StartupSequenceTest, NewerReleaseShowsTheDialogUntilItCloses) {
    SetRelease("Newer", "2.0;03/01/2008");
    SetDescription("Newer", "Line one\nLine two\n");
    WriteSettings("Newer");

    bool seen = false;
    WhileRunning([&] {
        if (!FormMainScreen || !FormMainScreen->isVisible()) return false;
        seen = true;
        EXPECT_EQ(FormMainScreen->Label_Release_Version->text(), "2.0");
        EXPECT_EQ(FormMainScreen->RichEdit1->toPlainText(), "Line one\nLine two");
        EXPECT_TRUE(FormWaitAnim && !FormWaitAnim->isVisible());
        FormMainScreen->close();  // the close box: nothing is started
        return true;
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(FormMainScreen, nullptr);
    EXPECT_EQ(FormWaitAnim, nullptr);
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

TEST_F(StartupSequenceTest, MissingSettingsStartNothing) {
    QString text;
    AnswerMessageBox(text);
    EXPECT_EQ(Run(), 0);
    const std::string exe = ExeFileName();
    EXPECT_EQ(text.toStdString(), "The file: " + InstallDir() +
                                      exe.substr(0, exe.find_last_of('.')) +
                                      ".ini is missing! Impossible to run the software.");
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
    EXPECT_EQ(RequestsFor(1), 0u);
}

TEST_F(StartupSequenceTest, EscapingErrorIsShownAndNothingStarts) {
    // A configuration "file" that is a folder cannot be read.
    fs::create_directories(InstallDir() + "app.cfg");
    SetRelease("Broken", "2.0;03/01/2008");
    WriteSettings("Broken");
    QString text;
    AnswerMessageBox(text);
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(FormWaitAnim, nullptr);
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

TEST_F(StartupSequenceTest, ProgramWithoutNewerReleaseStartsTheApplicationAndEnds) {
    // The real program, copied into the installation with its settings file.
    fs::copy_file(RW_UPDATER_PATH, InstallDir() + "Renew_Warden");
    SetRelease("Same", "1.0;03/01/2008");
    WriteProgramSettings("Renew_Warden", "Same");
    const std::string command =
        "QT_QPA_PLATFORM=offscreen timeout 30 '" + InstallDir() + "Renew_Warden'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"), std::string::npos);
    EXPECT_EQ(RequestsFor(1), 1u);
}

}  // namespace
