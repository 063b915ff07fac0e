/*
 * Runs the whole start-up sequence against a local update server and checks its exit status, the
 * windows it asked for, the requests it sent and whether the main program was launched. A test
 * first writes the server's replies and the settings file, then queues a timer step that plays the
 * user, and last calls Run, which returns when the sequence has ended. That order matters, since a
 * modal window inside Run would otherwise wait with nobody to answer it. RecordingWindows passes
 * the calls on to the real Qt windows and logs most of them in order, while launches are read from
 * the record file.
 */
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
#include "ShownReleaseDialog.h"
#include "app/QtStartupWindows.h"
#include "core/Folders.h"
#include "gui/ArchiveProgressWindow.h"
#include "gui/DownloadWindow.h"
#include "gui/ReleaseDialog.h"
#include "gui/WaitWindow.h"
#include "updateclient/ReleaseCheck.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The start-up's wait window while it exists; null once freed or before it was made.
QWidget* WaitWindow() {
    // Found by object name, as the sequence keeps the window to itself. Hidden top-level widgets
    // are listed too, so a result does not mean that the window is visible.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "FormWaitAnim") return widget;
    return nullptr;
}

// The Qt windows, with a record of what the sequence asked of them. `available` false stands
// for a session without a usable display: no window can be opened.
class RecordingWindows : public StartupWindows {
  public:
    explicit RecordingWindows(bool available = true) : available_(available) {}
    bool Open() override {
        calls += "open ";
        // The call is logged before this test, so a refused opening still shows up in `calls`; the
        // real windows are then left alone.
        return available_ && windows_.Open();
    }
    void ShowWaitWindow() override {
        calls += "show-wait ";
        windows_.ShowWaitWindow();
    }
    void HideWaitWindow() override {
        calls += "hide-wait ";
        windows_.HideWaitWindow();
    }
    // Not logged, so the expected strings never mention it; tests check the freeing by
    // WaitWindow() being null.
    void FreeWaitWindow() override { windows_.FreeWaitWindow(); }
    void RunReleaseDialog() override {
        calls += "dialog ";
        windows_.RunReleaseDialog();
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        calls += "message ";
        // Without a display only the call is recorded, as a real box could be neither shown nor
        // answered.
        if (available_) windows_.ShowMessage(caption, text);
    }
    bool FinishInterruptedUpgrade() override {
        calls += "recovery ";
        return windows_.FinishInterruptedUpgrade();
    }
    void OfferReturnAfterFailedStart(const std::string& exeDir) override {
        calls += "failed-start ";
        windows_.OfferReturnAfterFailedStart(exeDir);
    }
    bool ReturnToPreviousVersion(std::string& message) override {
        return windows_.ReturnToPreviousVersion(message);
    }
    // One word and a space for each logged call, in call order. Comparing the whole string
    // therefore checks the order and also that no other logged call was made.
    std::string calls;

  private:
    const bool available_;
    QtStartupWindows windows_;
};

class StartupSequenceTest : public ReleaseDialogFixture {
  protected:
    // The settings file of the program named `program` and the application's configuration;
    // the update server is nginx unless `server` and `link` name another.
    void WriteProgramSettings(const std::string& program, const std::string& appName,
                              const std::string& config = "app.cfg", std::string server = "",
                              const std::string& link = "/update.php") {
        // `nginx` is a member and cannot be used in a default argument, so an empty string selects
        // it here.
        if (server.empty()) server = nginx.Url("");
        // The temporary stream replaces an earlier settings file and closes at the end of the
        // statement, so the file is complete before the sequence reads it.
        std::ofstream(InstallDir() + program + ".ini")
            << "[application]\ncheck_release=1\nname=" << appName
            << "\nmain_program=bin/recorder\nprocess_priority=2\nfilename_config=" << config
            << "\nparam_appli_version=version\n[server]\nserver_addr1=" << server
            << "\ninternet_option_connect_timeout=5\nINTERNET_OPEN_TYPE=1\n"
            << "link_for_update=" << link << "\n";
        // An existing configuration is kept. A stream does not create folders, so with a `config`
        // such as "missing/app.cfg" this silently writes nothing, which the test of the escaping
        // error relies on.
        if (!fs::exists(InstallDir() + config))
            std::ofstream(InstallDir() + config) << "[RenewWarden]\r\nversion=1.0\r\n";
    }
    // The settings file is named after the running executable: "a.b.exe" gives "a.b", and a name
    // without a dot is kept whole.
    std::string ProgramName() const {
        const std::string exe = ExeFileName();
        return exe.substr(0, exe.find_last_of('.'));
    }
    void WriteSettings(const std::string& appName, const std::string& config = "app.cfg") {
        WriteProgramSettings(ProgramName(), appName, config);
    }

    // A check that answers before `delay` shows no wait window; the long default keeps a slow
    // machine from turning a quick answer into a late one.
    int Run(StartupWindows& windows, std::chrono::milliseconds delay = 60s) {
        TManageCheck check({[this] { return InstallDir(); }, nginx.Url("/probe")});
        return RunStartup(check, windows, delay);
    }
    int Run() {
        QtStartupWindows windows;
        return Run(windows);
    }

    // Calls `step` on the main thread every 50 ms while the sequence runs, until it answers
    // true; gives up after ten seconds.
    void WhileRunning(std::function<bool()> step) {
        // On the heap because it must outlive this function; it fires only once an event loop
        // runs, including the nested loop of a modal window.
        auto* timer = new QTimer(qApp);
        int ticks = 0;
        QObject::connect(timer, &QTimer::timeout, [timer, step, ticks]() mutable {
            // A step that succeeds ends the polling at once. 200 failed ticks of 50 ms make the
            // ten seconds. deleteLater puts the deletion off until this lambda, which the timer's
            // connection owns, has returned.
            if (step() || ++ticks > 200) timer->deleteLater();
        });
        timer->start(50);
    }

    // Closes the next message box and keeps its text.
    void AnswerMessageBox(QString& text) {
        // `text` is written later, from inside Run, so the caller's variable must still exist
        // then. With no modal widget the cast gives null and the polling goes on.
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

TEST_F(StartupSequenceTest, QuickAnswerStartsTheApplicationWithoutAnyWindow) {
    struct Case {
        const char* name;
        bool checking;
    };
    // Both cases must end alike, with the application started and no window call; they differ only
    // in the requests counted after the loop.
    for (const Case c : {Case{"no newer release", true}, Case{"checking off", false}}) {
        SCOPED_TRACE(c.name);
        // Otherwise the launch recorded by the first case would satisfy the second.
        fs::remove(RecordPath());
        SetRelease("Same", "1.0;03/01/2008");
        WriteSettings("Same");
        if (!c.checking) {
            const std::string path = InstallDir() + ProgramName() + ".ini";
            std::string text = ReadFile(path);
            // 15 is the length of "check_release=1", so the whole setting is replaced.
            text.replace(text.find("check_release=1"), 15, "check_release=0");
            std::ofstream(path) << text;
        }
        RecordingWindows windows;
        EXPECT_EQ(Run(windows), 0);
        EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"),
                  std::string::npos);
        EXPECT_EQ(windows.calls, "");
    }
    EXPECT_EQ(RequestsFor(1), 1u);  // only the run with checking on asked
    EXPECT_EQ(RequestsFor(2), 0u);
}

TEST_F(StartupSequenceTest, SlowAnswerShowsTheWaitWindowUntilTheApplicationStarts) {
    // The server's answer begins after two seconds and names no version.
    FaultServer late;
    WriteProgramSettings(ProgramName(), "Late", "app.cfg", late.Url(""), "/late?delay=2&");
    bool shownDuringCheck = false;
    // The window is gone once Run returns, so its visibility has to be caught while the check is
    // still waiting.
    WhileRunning([&] {
        shownDuringCheck = WaitWindow() && WaitWindow()->isVisible();
        return shownDuringCheck;
    });
    RecordingWindows windows;
    // The real delay replaces the fixture's 60 seconds, which the two-second answer would never
    // reach.
    EXPECT_EQ(Run(windows, kWaitWindowDelay), 0);
    EXPECT_TRUE(shownDuringCheck);
    EXPECT_EQ(windows.calls, "open show-wait ");
    EXPECT_EQ(WaitWindow(), nullptr);  // freed at the end
    EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"), std::string::npos);
    EXPECT_EQ(late.RequestLines().size(), 1u);
}

TEST_F(StartupSequenceTest, NewerReleaseShowsTheDialogUntilItCloses) {
    SetRelease("Newer", "2.0;03/01/2008");
    SetDescription("Newer", "Line one\nLine two\n");
    WriteSettings("Newer");

    bool seen = false;
    WhileRunning([&] {
        TFormMainScreen* const dialog = ShownReleaseDialog();
        if (!dialog) return false;
        seen = true;
        EXPECT_EQ(dialog->Label_Release_Version->text(), "2.0");
        EXPECT_EQ(dialog->RichEdit1->toPlainText(), "Line one\nLine two");
        EXPECT_EQ(WaitWindow(), nullptr);  // the check answered at once: never shown
        dialog->close();  // the close box: nothing is started
        return true;
    });
    RecordingWindows windows;
    EXPECT_EQ(Run(windows), 0);
    EXPECT_TRUE(seen);
    // The sequence asks for the wait window to be hidden although it was never shown, so
    // HideWaitWindow must accept that.
    EXPECT_EQ(windows.calls, "open hide-wait dialog ");
    EXPECT_EQ(ShownReleaseDialog(), nullptr);
    // That nothing was launched can only be shown by waiting for a while and still finding no
    // record.
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

TEST_F(StartupSequenceTest, NewerReleaseWithoutWindowsStartsTheApplication) {
    SetRelease("Newer", "2.0;03/01/2008");
    WriteSettings("Newer");
    RecordingWindows windows(false);
    EXPECT_EQ(Run(windows), 0);
    // After the refused opening neither the dialog nor a message is asked for; the application
    // starts as if there were no newer release.
    EXPECT_EQ(windows.calls, "open ");
    EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"), std::string::npos);
    EXPECT_EQ(RequestsFor(2), 0u);
}

TEST_F(StartupSequenceTest, MissingSettingsStartNothing) {
    QString text;
    // Queued before Run, because the box is modal and holds the sequence until it is answered.
    AnswerMessageBox(text);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(text.toStdString(), "The file: " + InstallDir() + ProgramName() +
                                      ".ini is missing! Impossible to run the software.");
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
    EXPECT_EQ(RequestsFor(1), 0u);
}

TEST_F(StartupSequenceTest, AProgramThatCannotStartIsNamedInABox) {
    // Checking is off, so the sequence needs no server and goes straight to starting a program
    // that is not there.
    std::ofstream(InstallDir() + ProgramName() + ".ini")
        << "[application]\ncheck_release=0\nmain_program=bin/none\n";
    QString text;
    AnswerMessageBox(text);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(text.toStdString(), "The program: " + InstallDir() +
                                      "bin/none named by main_program in " + ProgramName() +
                                      ".ini does not exist.");
}

TEST_F(StartupSequenceTest, EscapingErrorIsShownAndNothingStarts) {
    // A configuration file in a folder that does not exist cannot be read.
    SetRelease("Broken", "2.0;03/01/2008");
    WriteSettings("Broken", "missing/app.cfg");
    QString text;
    AnswerMessageBox(text);
    EXPECT_EQ(Run(), 1);
    // Only the presence of a text is checked, so the error's wording may change freely.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(WaitWindow(), nullptr);
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

}  // namespace
