// The archive progress window, clicked offscreen: a real backup cancelled from the window
// while the engine works, the close timer, the close box, and pictures of both modes.

#include "gui/ArchiveProgressWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <utility>

#include <gtest/gtest.h>

#include "ReleaseFixtures.h"
#include "gui/ProgressWindows.h"
#include "installation/CurrentVersionBackup.h"
#include "installation/ReleaseInstallation.h"

namespace {

// Counts the paintings of a widget.
class PaintCounter : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A window for a job of `kind`, opened as the archive steps open it, and its drawing.
struct Window {
    explicit Window(ArchiveJobKind kind)
        : presenter(MakeArchiveProgressWindow(nullptr, kind)),
          form(dynamic_cast<TFormZipProgress&>(presenter->Drawing())) {}
    std::unique_ptr<ArchiveProgressWindowPresenter> presenter;
    TFormZipProgress& form;
};

// Passes every report on to the window; at the first progress report of the named item it
// posts a click on Cancel, which only the window's own event processing can deliver.
class ClickCancelDuring : public ArchiveJobMonitor {
  public:
    ClickCancelDuring(Window& window, std::string item)
        : window_(window), item_(std::move(item)) {}
    void ShowItem(const std::string& item) override {
        current_ = item;
        window_.presenter->ShowItem(item);
    }
    void ArchiveProgress(double percent) override {
        if (current_ == item_ && !posted_) {
            posted_ = true;
            QTimer::singleShot(0, &window_.form, [this] {
                QTest::mouseClick(window_.form.BitBtnCancel, Qt::LeftButton);
            });
        }
        window_.presenter->ArchiveProgress(percent);
        if (posted_ && current_ == item_) seenInItem = seenInItem || StopRequested();
    }
    bool StopRequested() const override { return window_.presenter->StopRequested(); }
    void ArchiveFailure(const std::string& text) override {
        window_.presenter->ArchiveFailure(text);
    }

    bool seenInItem = false;

  private:
    Window& window_;
    std::string item_;
    std::string current_;
    bool posted_ = false;
};

TEST(ArchiveProgressWindow, CancelClickedWhileTheEngineWorksStopsTheBackup) {
    test::Scratch exe, temp;
    test::MakeInstallationTree(exe.Path());
    const BackupPlace place{exe.Path(), temp.Path(), "Demo", "1.0"};

    Window window(ArchiveJobKind::Backup);
    PaintCounter gaugePaints;
    ClickCancelDuring monitor(window, "data/*.*");
    window.form.Gauge1->installEventFilter(&gaugePaints);
    const StepOutcome outcome =
        SaveCurrentVersion({"lib/*.*", "data/*.*", "tools/*.*"}, place, monitor);
    window.form.Gauge1->removeEventFilter(&gaugePaints);
    window.presenter->CloseAfterJob();

    EXPECT_TRUE(monitor.seenInItem);  // the engine was told at that very report
    EXPECT_EQ(outcome.Status, StepStatus::Cancelled);
    EXPECT_FALSE(window.form.BitBtnCancel->isEnabled());
    EXPECT_GT(gaugePaints.count, 0);  // the window kept painting during the job
    EXPECT_EQ(window.form.windowTitle(), " Save in progress...");
    EXPECT_EQ(window.form.LabelFilename->text(), "tools/*.*");
    EXPECT_EQ(window.form.result(), QDialog::Accepted);  // the timer closed it
    // A cancelled backup replaces nothing.
    EXPECT_FALSE(Exists(temp / "Demo_1.0_save.zip"));
}

TEST(ArchiveProgressWindow, ExtractModeInstallsASignedRelease) {
    using test::WriteText;
    test::Scratch exe, source;
    const test::MinisignKey publisher;
    const std::string staging = exe / ".renew-warden-staging/";
    WriteText(exe / "app.bin", "old", 0755);
    WriteText(source / "app.bin", "new", 0755);
    WriteText(source / "docs/readme.txt", "read me");
    ASSERT_EQ(test::RunCommand(
                  "mkdir -p " + test::Quote(staging) + " && cd " +
                  test::Quote(source.Path()) + " && zip -q -r " +
                  test::Quote(staging + "release.zip") + " ."),
              0);
    publisher.Sign(staging + "release.zip");
    const InstallPlace place{exe.Path(), staging, publisher.PublicKey()};

    TQtProgressWindows windows(nullptr);
    const StepOutcome outcome = RunArchiveJobInWindow(
        ArchiveJobKind::Installation,
        [&](ArchiveJobMonitor& m) { return InstallRelease({"release.zip"}, place, m); }, windows);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.ErrorText;
    EXPECT_EQ(test::ReadText(exe / "app.bin"), "new");
    EXPECT_EQ(test::ReadText(exe / "docs/readme.txt"), "read me");
}

TEST(ArchiveProgressWindow, BothModesHaveTheirLayout) {
    const Window add(ArchiveJobKind::Backup);
    EXPECT_EQ(add.form.size(), QSize(359, 87));
    EXPECT_FALSE(add.form.BitBtnCancel->isHidden());
    EXPECT_EQ(add.form.BitBtnCancel->geometry(), QRect(142, 52, 75, 24));
    EXPECT_EQ(add.form.LabelFilename->geometry(), QRect(16, 8, 297, 13));
    EXPECT_EQ(add.form.Gauge1->geometry(), QRect(16, 28, 328, 12));
    EXPECT_EQ(add.form.palette().color(QPalette::Window), QColor(174, 191, 236));
    EXPECT_TRUE(add.form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(add.form.isVisible());  // shown from its opening, before the job

    const Window extract(ArchiveJobKind::Installation);
    EXPECT_TRUE(extract.form.BitBtnCancel->isHidden());
    // 81 pixels of outer height: the client area ends where the button row begins.
    EXPECT_EQ(extract.form.height(), 52);
    EXPECT_EQ(extract.form.width(), 359);
}

// Runs `job` in the window as the archive steps do and returns how long the window lasted.
qint64 RunJob(Window& window, const ArchiveJob& job, StepOutcome& outcome) {
    QElapsedTimer clock;
    clock.start();
    outcome = RunArchiveJob(job, *window.presenter);
    window.presenter->CloseAfterJob();
    return clock.elapsed();
}

TEST(ArchiveProgressWindow, AFailureStopsTheJobWhichReturnsItsTextAndTheTimerClosesTheWindow) {
    Window window(ArchiveJobKind::Installation);
    bool stopSeen = false;
    StepOutcome outcome;
    const qint64 elapsed = RunJob(
        window,
        [&](ArchiveJobMonitor& monitor) {
            monitor.ShowItem("release.zip");
            monitor.ArchiveProgress(40.0);
            monitor.ArchiveFailure("Cannot extract \"a\" from \"release.zip\": disk full");
            stopSeen = monitor.StopRequested();
            return StepOutcome::Failed("Cannot extract \"a\" from \"release.zip\": disk full");
        },
        outcome);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    EXPECT_EQ(outcome.ErrorText, "Cannot extract \"a\" from \"release.zip\": disk full");
    EXPECT_EQ(window.form.LabelFilename->text(), "release.zip");
    EXPECT_EQ(window.form.Gauge1->value(), 40);
    EXPECT_EQ(window.form.result(), QDialog::Accepted);  // the timer closed it
    EXPECT_FALSE(window.form.isVisible());
    EXPECT_LT(elapsed, 10000);  // and did so at all
}

TEST(ArchiveProgressWindow, TheCloseBoxWaitsForTheJobAndAnEmptyJobIsDone) {
    Window window(ArchiveJobKind::Installation);
    bool stayedUp = false;
    StepOutcome outcome;
    RunJob(
        window,
        [&](ArchiveJobMonitor& monitor) {
            window.form.close();  // the close box while the engine works
            monitor.ArchiveProgress(50.0);
            stayedUp = window.form.isVisible();
            return StepOutcome::Done();
        },
        outcome);
    EXPECT_TRUE(stayedUp);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(window.form.result(), QDialog::Accepted);  // the timer closed it
}

TEST(ArchiveProgressWindow, CancelAfterTheJobClosesAtOnceAndTheJobsOutcomeStands) {
    Window window(ArchiveJobKind::Backup);
    StepOutcome outcome;
    // Clicked 100 ms after the job has ended, well before the 500 ms timer.
    RunJob(
        window,
        [&](ArchiveJobMonitor&) {
            QTimer::singleShot(100, &window.form, [&] {
                QTest::mouseClick(window.form.BitBtnCancel, Qt::LeftButton);
            });
            return StepOutcome::Done();
        },
        outcome);
    EXPECT_TRUE(outcome.Succeeded());  // the backup was whole when Cancel came
    EXPECT_EQ(window.form.result(), QDialog::Rejected);  // Cancel closed it, not the timer
}

TEST(ArchiveProgressWindow, PicturesOfBothModes) {
    for (const ArchiveJobKind kind : {ArchiveJobKind::Backup, ArchiveJobKind::Installation}) {
        const bool addMode = kind == ArchiveJobKind::Backup;
        Window window(kind);
        window.presenter->ShowItem(addMode ? "data/*.*" : "release-2.4.zip");
        window.presenter->ArchiveProgress(62.5);
        EXPECT_EQ(window.form.Gauge1->value(), 62);  // halves to even
        const QImage image = window.form.grab().toImage();
        EXPECT_EQ(image.size(), window.form.size());
        const QString name = addMode ? "archive-progress-add.png" : "archive-progress-extract.png";
        EXPECT_TRUE(image.save(QString(RW_TEST_BIN_DIR) + "/" + name));
    }
}

}  // namespace
