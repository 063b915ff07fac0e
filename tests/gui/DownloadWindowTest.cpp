// The download window, clicked offscreen, downloading from nginx and the fault server on
// loopback; the estimate is driven by a clock of the test's own.
#include "gui/DownloadWindow.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "DownloadTestSupport.h"
#include "gui/CredentialsDialog.h"
#include "gui/ProgressWindows.h"
#include "platform/MainThreadQueue.h"
#include "download/ReleaseDownload.h"
#include "installation/StagingFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `step` on the modal window of type W each time the event loop turns, until it says it
// is done; the timer goes with the test.
template <typename W>
void WhenModal(QObject* context, std::function<bool(W&)> step) {
    // The timer belongs to the context object and is deleted with it. It also fires inside the
    // event loop of a modal window, which is how a test can click while its own call is still
    // blocked there.
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        // A modal window of another type gives null here, so the tick passes and the next one
        // looks again.
        if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget()))
            if (step(*window)) timer->stop();
    });
    timer->start(10);
}

// Two servers, a staging folder and a parent for the timers that click. Serve runs while nginx is
// being initialized, so served must be declared before nginx, and Serve must not touch settings,
// which is constructed later.
class DownloadWindowTest : public ::testing::Test {
  protected:
    DownloadWindowTest() : nginx(Serve()) {
        settings.exeDir = exe.Path() + "/";
        settings.downloadDir = "/rel";
        settings.download.network.access = HttpAccess::Direct;
        // Show runs a download without going through DownloadReleaseFiles, so the staging folder
        // is prepared here.
        EXPECT_TRUE(PrepareStagingFolder(settings.exeDir));
    }
    // The body runs before the members are destroyed, so servers and folders still exist while the
    // last workers finish.
    ~DownloadWindowTest() override {
        // Workers of cancelled downloads end alone; none may outlive the test.
        MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    }

    // Writes the served files and returns the nginx configuration that goes with them, including a
    // folder behind basic authentication.
    std::string Serve() {
        fs::create_directories(served.Path() + "/rel");
        fs::create_directories(served.Path() + "/private");
        for (const char* name : {"a.zip", "b.zip"}) {
            WriteServedFile(served.Path() + "/rel/" + name, 30000);
            // Signatures are small: larger ones are refused.
            WriteServedFile(served.Path() + "/rel/" + name + ".minisig", 300);
        }
        WriteServedFile(served.Path() + "/private/p.zip", 30000);
        // The stream is a temporary and closes at the end of the statement, so the password file
        // is complete before nginx starts.
        std::ofstream(served.Path() + "/htpasswd") << "warden:{PLAIN}s3cret\n";
        return "    root " + served.Path() + ";\n    location /private/ {\n" +
               "      auth_basic \"Release files\";\n      auth_basic_user_file " + served.Path() +
               "/htpasswd;\n    }\n";
    }

    // The result is dereferenced unchecked, so the name must be one that ReleaseFileItems accepts.
    // The folder is taken from settings at the time of the call; set downloadDir first.
    std::vector<DownloadItem> Items(const std::string& server, const std::string& name) {
        return *ReleaseFileItems(server, settings, name);
    }

    // Runs the download of `items` in a download window, as the download step does.
    StepOutcome Show(std::vector<DownloadItem> items) {
        ReleaseFileDownload download(std::move(items), settings.download);
        TQtProgressWindows windows(nullptr);
        return RunDownloadInWindow(download, windows);
    }

    TempDir served;
    TempDir exe;
    NginxServer nginx;
    FaultServer faults;
    ReleaseDownloadSettings settings;
    QObject timers;
};

}  // namespace

TEST_F(DownloadWindowTest, ShowsTheFileGaugeAndTextsMidDownloadAndCancelClosesAtOnce) {
    // The window reads the time through a reference to now, so the test moves it past five seconds
    // without waiting for them.
    const auto prepared = std::chrono::system_clock::now();
    auto now = prepared;
    const std::string piece(1000, 'r');
    ReleaseFileDownload download({{"release-2.4.zip",
                                   faults.Url("/slow?pieces=200&pause=50&piece=" + piece),
                                   exe.Path() + "/release-2.4.zip", {}}},
                                 settings.download);
    // The test is the step here: it starts the transfer fed to the window and cancels it
    // when the window asks.
    auto presenter = MakeDownloadWindow(
        nullptr, [&download] { download.Cancel(); }, [&now] { return now; });
    auto* window = dynamic_cast<TFormDownload*>(&presenter->Drawing());
    ASSERT_NE(window, nullptr);
    download.Start(*presenter);
    EXPECT_EQ(window->windowTitle(), " Download in progress...");
    EXPECT_EQ(window->size(), QSize(360, 98));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NEAR(window->windowOpacity(), 238.0 / 255.0, 0.01);
    EXPECT_EQ(window->LabelFilename->geometry(), QRect(16, 8, 297, 13));
    EXPECT_EQ(window->Gauge1->geometry(), QRect(16, 28, 328, 12));
    EXPECT_EQ(window->LabelPercentDone->geometry(), QRect(302, 42, 42, 13));
    EXPECT_EQ(window->LabelSize->geometry(), QRect(16, 47, 287, 13));
    EXPECT_EQ(window->BitBtnCancel->geometry(), QRect(142, 67, 75, 24));
    EXPECT_EQ(window->LabelFilename->text(), "release-2.4.zip");
    EXPECT_FALSE(presenter->Outcome());

    // open returns at once, unlike a blocking exec; the waiting checks below turn the event loop
    // that delivers the progress.
    window->open();
    // Before five seconds have passed there is no estimate, only the sizes.
    QTRY_VERIFY_WITH_TIMEOUT(window->Gauge1->value() > 0, 5000);
    EXPECT_TRUE(window->LabelSize->text().startsWith("  ("));
    now = prepared + std::chrono::milliseconds(5001);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter->EstimateText().empty(), 5000);
    // 40000 of 200000 bytes is 20 percent, far enough for a percentage above zero and early enough
    // that the transfer is still running.
    QTRY_VERIFY_WITH_TIMEOUT(window->Gauge1->value() >= 40000, 5000);

    // The labels follow the gauge: whole Kb and the whole percentage.
    const int value = window->Gauge1->value();
    // No event is processed between reading the gauge and reading the labels, so all of them
    // belong to the same report.
    const int maximum = window->Gauge1->maximum();
    EXPECT_EQ(maximum, 200000);
    const QString size = window->LabelSize->text();
    EXPECT_TRUE(size.startsWith("Estimated left time: ")) << size.toStdString();
    // 200 pieces of 1000 bytes are 200000 bytes, and 200000 / 1024 = 195.3, shown as 195.
    EXPECT_TRUE(size.endsWith(QString(" Kb of 195 Kb)"))) << size.toStdString();
    // The percentage is rounded down: 41900 bytes are 20.95 percent and show as 20.
    EXPECT_EQ(window->LabelPercentDone->text().toStdString(),
              "  (" + std::to_string(static_cast<int>(std::floor(100.0 * value / maximum))) + "%)");
    window->grab().save(RW_TEST_BIN_DIR "/download-window.png");

    const auto start = Clock::now();
    QTest::mouseClick(window->BitBtnCancel, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // The window must not wait for the worker, which may be blocked in a read at this moment.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // The window and the download each keep an outcome; the click reaches the download through the
    // callback given to MakeDownloadWindow.
    EXPECT_EQ(presenter->Outcome()->Status, StepStatus::Cancelled);
    EXPECT_EQ(download.Outcome()->Status, StepStatus::Cancelled);
    EXPECT_EQ(window->result(), QDialog::Rejected);
    // The window goes first, while download still exists; the fixture's destructor then waits for
    // the worker to end.
    presenter.reset();  // the worker is still in a read
}

TEST_F(DownloadWindowTest, ArchiveAndSignatureArriveInOneWindowThatClosesWhenDone) {
    ReleaseFileDownload download(Items(nginx.Url(""), "a.zip"), settings.download);
    auto presenter = MakeDownloadWindow(nullptr, [&download] { download.Cancel(); });
    auto& window = dynamic_cast<TFormDownload&>(presenter->Drawing());
    download.Start(*presenter);
    EXPECT_EQ(window.LabelFilename->text(), "a.zip");
    // Start only begins the transfer; this call processes events until both files have ended.
    presenter->WatchUntilEnded();
    ASSERT_TRUE(download.Outcome());
    EXPECT_TRUE(download.Outcome()->Succeeded()) << download.Outcome()->ErrorText;
    // The label moved on to the second file in the same window. Accepted marks a window that
    // closed by itself, where Cancel gives Rejected.
    EXPECT_EQ(window.LabelFilename->text(), "a.zip.minisig");
    EXPECT_EQ(window.result(), QDialog::Accepted);
    for (const char* name : {"a.zip", "a.zip.minisig"})
        EXPECT_EQ(FileSha256(StagingFolder(settings.exeDir) + name),
                  FileSha256(served.Path() + "/rel/" + name));
}

TEST_F(DownloadWindowTest, FailuresCloseTheWindowWithTheReason) {
    const StepOutcome outcome = Show(Items(nginx.Url(""), "missing.zip"));
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    // The server's status has to reach the user in the text, so a missing file can be told from
    // other failures.
    EXPECT_NE(outcome.ErrorText.find("404"), std::string::npos) << outcome.ErrorText;
}

TEST_F(DownloadWindowTest, AServerAskingForCredentialsGetsThemThroughTheDialog) {
    settings.downloadDir = "/private";
    // The answered round comes first, so the file it fetched is there when the second round is
    // refused.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        std::string shown;
        // The step is set up before Show, which does not return until the download has ended.
        // Until the credentials dialog is the active modal window, the ticks find nothing to do.
        WhenModal<TFormCredentials>(&timers, [&](TFormCredentials& dialog) {
            shown = dialog.LabelPrompt->text().toStdString() + " | " +
                    dialog.LabelRealm->text().toStdString();
            if (!answer) {
                QTest::mouseClick(dialog.BitBtnCancel, Qt::LeftButton);
                return true;
            }
            QTest::keyClicks(dialog.EditUserName, "warden");
            QTest::keyClicks(dialog.EditPassword, "s3cret");
            EXPECT_EQ(dialog.EditPassword->echoMode(), QLineEdit::Password);
            QTest::mouseClick(dialog.BitBtnOK, Qt::LeftButton);
            return true;
        });
        // The item is built by hand because Items would add a signature, and none is served for
        // p.zip.
        const DownloadItem item{"p.zip", nginx.Url("/private/p.zip"),
                                StagingFolder(settings.exeDir) + "p.zip", {}};
        const StepOutcome outcome = Show({item});
        // shown starts empty in each round, so the second round passes only if the dialog asks
        // again instead of reusing the earlier answer.
        EXPECT_EQ(shown, "The server 127.0.0.1:" + std::to_string(nginx.Port()) +
                             " asks for a user name and a password. | Realm: Release files");
        // Cancelling the credentials dialog counts as a failed download, not as a cancelled one.
        EXPECT_EQ(outcome.Status, answer ? StepStatus::Done : StepStatus::Failed);
        // The step holds references to shown and answer, which end with this round, so its timer
        // must not live into the next.
        qDeleteAll(timers.findChildren<QTimer*>());
    }
    // Checked after both rounds: the refused attempt must leave the file from the first one
    // intact.
    EXPECT_EQ(FileSha256(StagingFolder(settings.exeDir) + "p.zip"),
              FileSha256(served.Path() + "/private/p.zip"));
}

TEST_F(DownloadWindowTest, TheDownloadStepStopsAtCancelWithoutFetchingTheRest) {
    // The fault server's slow body takes a second; Cancel as soon as bytes arrive.
    WhenModal<TFormDownload>(&timers, [](TFormDownload& window) {
        // Zero means that no bytes have been shown yet; returning false keeps the timer polling.
        if (window.Gauge1->value() == 0) return false;
        QTest::mouseClick(window.BitBtnCancel, Qt::LeftButton);
        // Returning true stops the timer, so the windows of the second download below are not
        // cancelled too.
        return true;
    });
    TQtProgressWindows windows(nullptr);
    const auto inWindow = [&windows](ReleaseFileDownload& download) {
        return RunDownloadInWindow(download, windows);
    };
    settings.downloadDir = "/slow";
    const StepOutcome cancelled =
        DownloadReleaseFiles(faults.Url(""), {"a.zip", "b.zip"}, settings, inWindow);
    EXPECT_EQ(cancelled.Status, StepStatus::Cancelled);
    // A single request proves that Cancel ended the whole list: neither the signature of a.zip nor
    // b.zip was asked for.
    EXPECT_EQ(faults.RequestLines(), std::vector<std::string>{"GET /slow/a.zip HTTP/1.1"});

    settings.downloadDir = "/rel";
    const StepOutcome whole =
        DownloadReleaseFiles(nginx.Url(""), {"a.zip", "b.zip"}, settings, inWindow);
    EXPECT_TRUE(whole.Succeeded()) << whole.ErrorText;
    // This is the last of the four files in download order.
    EXPECT_TRUE(fs::exists(StagingFolder(settings.exeDir) + "b.zip.minisig"));
}
