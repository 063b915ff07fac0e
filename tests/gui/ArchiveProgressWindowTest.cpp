// The archive progress window, clicked offscreen: a real backup cancelled from the window
// while the engine works, the gauge's rounding, the close timer, and pictures of both modes.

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

// Passes every report on to the window; at the first progress report of the named item it
// posts a click on Cancel, which only the window's own event processing can deliver.
class ClickCancelDuring : public ArchiveJobMonitor {
  public:
    ClickCancelDuring(TFormZipProgress& window, std::string item)
        : window_(window), item_(std::move(item)) {}
    void ShowItem(const std::string& item) override {
        current_ = item;
        window_.ShowItem(item);
    }
    void ArchiveProgress(double percent) override {
        if (current_ == item_ && !posted_) {
            posted_ = true;
            QTimer::singleShot(0, &window_,
                               [this] { QTest::mouseClick(window_.BitBtnCancel, Qt::LeftButton); });
        }
        window_.ArchiveProgress(percent);
        if (posted_ && current_ == item_) seenInItem = seenInItem || window_.StopRequested();
    }
    bool StopRequested() const override { return window_.StopRequested(); }
    void ArchiveFailure(const std::string& text) override { window_.ArchiveFailure(text); }

    bool seenInItem = false;

  private:
    TFormZipProgress& window_;
    std::string item_;
    std::string current_;
    bool posted_ = false;
};

TEST(ArchiveProgressWindow, CancelClickedWhileTheEngineWorksStopsTheBackup) {
    test::Scratch exe, temp;
    test::MakeInstallationTree(exe.Path());
    const BackupPlace place{exe.Path(), temp.Path(), "Demo", "1.0"};

    TFormZipProgress window(nullptr, true, true);
    PaintCounter gaugePaints;
    ClickCancelDuring monitor(window, "data/*.*");
    StepOutcome outcome;
    window.PrepareJob(" Save in progress...", [&](ArchiveJobMonitor&) {
        window.Gauge1->installEventFilter(&gaugePaints);
        outcome =
            SaveCurrentVersion({"lib/*.*", "data/*.*", "tools/*.*"}, place, monitor);
        window.Gauge1->removeEventFilter(&gaugePaints);
        return outcome;
    });
    window.exec();

    EXPECT_TRUE(monitor.seenInItem);  // the engine was told at that very report
    EXPECT_EQ(window.Outcome->Status, StepStatus::Cancelled);
    EXPECT_EQ(outcome.Status, StepStatus::Cancelled);
    EXPECT_FALSE(window.BitBtnCancel->isEnabled());
    EXPECT_GT(gaugePaints.count, 0);  // the window kept painting during the job
    EXPECT_EQ(window.windowTitle(), " Save in progress...");
    EXPECT_EQ(window.LabelFilename->text(), "tools/*.*");
    EXPECT_EQ(window.result(), QDialog::Accepted);  // the timer closed it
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

    const StepOutcome outcome =
        ShowArchiveJobWindow(nullptr, ArchiveJobKind::Installation, [&](ArchiveJobMonitor& m) {
            return InstallRelease({"release.zip"}, place, m);
        });
    EXPECT_TRUE(outcome.Succeeded()) << outcome.ErrorText;
    EXPECT_EQ(test::ReadText(exe / "app.bin"), "new");
    EXPECT_EQ(test::ReadText(exe / "docs/readme.txt"), "read me");
}

TEST(ArchiveProgressWindow, BothModesHaveTheirLayout) {
    TFormZipProgress add(nullptr, true, true);
    EXPECT_EQ(add.size(), QSize(359, 87));
    EXPECT_FALSE(add.BitBtnCancel->isHidden());
    EXPECT_EQ(add.BitBtnCancel->geometry(), QRect(142, 52, 75, 24));
    EXPECT_EQ(add.LabelFilename->geometry(), QRect(16, 8, 297, 13));
    EXPECT_EQ(add.Gauge1->geometry(), QRect(16, 28, 328, 12));
    EXPECT_EQ(add.palette().color(QPalette::Window), QColor(174, 191, 236));
    EXPECT_TRUE(add.windowFlags() & Qt::WindowStaysOnTopHint);

    TFormZipProgress extract(nullptr, false, false);
    EXPECT_TRUE(extract.BitBtnCancel->isHidden());
    // 81 pixels of outer height: the client area ends where the button row begins.
    EXPECT_EQ(extract.height(), 52);
    EXPECT_EQ(extract.width(), 359);
}

TEST(ArchiveProgressWindow, GaugeRoundsHalvesToEven) {
    TFormZipProgress window(nullptr, true, true);
    const std::pair<double, int> cases[] = {{48.5, 48}, {49.5, 50}, {100.0, 100}, {0.4, 0},
                                            {12.5, 12}, {13.5, 14}, {99.6, 100},  {33.3, 33}};
    for (const auto& [progress, position] : cases) {
        window.ArchiveProgress(progress);
        EXPECT_EQ(window.Gauge1->value(), position) << progress;
    }
}

// Runs the window with a job and returns how long the modal loop lasted.
qint64 RunModal(TFormZipProgress& window, ArchiveJob job) {
    window.PrepareJob(" Install in progress...", std::move(job));
    QElapsedTimer clock;
    clock.start();
    window.exec();
    return clock.elapsed();
}

TEST(ArchiveProgressWindow, AFailureStopsTheJobWhichReturnsItsTextAndTheTimerClosesTheWindow) {
    TFormZipProgress window(nullptr, false, false);
    bool stopSeen = false;
    const qint64 elapsed = RunModal(window, [&](ArchiveJobMonitor& monitor) {
        monitor.ShowItem("release.zip");
        monitor.ArchiveProgress(40.0);
        monitor.ArchiveFailure("Cannot extract \"a\" from \"release.zip\": disk full");
        stopSeen = monitor.StopRequested();
        return StepOutcome::Failed("Cannot extract \"a\" from \"release.zip\": disk full");
    });
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(window.Outcome->Status, StepStatus::Failed);
    EXPECT_EQ(window.Outcome->ErrorText, "Cannot extract \"a\" from \"release.zip\": disk full");
    EXPECT_EQ(window.LabelFilename->text(), "release.zip");
    EXPECT_EQ(window.Gauge1->value(), 40);
    EXPECT_EQ(window.result(), QDialog::Accepted);  // the timer closed it
    EXPECT_LT(elapsed, 10000);                      // and did so at all
}

TEST(ArchiveProgressWindow, TheCloseBoxWaitsForTheJobAndAnEmptyJobIsDone) {
    TFormZipProgress window(nullptr, false, false);
    bool stayedUp = false;
    RunModal(window, [&](ArchiveJobMonitor& monitor) {
        window.close();  // the close box while the engine works
        monitor.ArchiveProgress(50.0);
        stayedUp = window.isVisible();
        return StepOutcome::Done();
    });
    EXPECT_TRUE(stayedUp);
    EXPECT_TRUE(window.Outcome->Succeeded());
    EXPECT_EQ(window.result(), QDialog::Accepted);  // the timer closed it
}

TEST(ArchiveProgressWindow, CancelAfterTheJobClosesAtOnceAndTheJobsOutcomeStands) {
    TFormZipProgress window(nullptr, true, true);
    // Clicked 100 ms after the job has ended, well before the 500 ms timer.
    RunModal(window, [&](ArchiveJobMonitor&) {
        QTimer::singleShot(100, &window,
                           [&] { QTest::mouseClick(window.BitBtnCancel, Qt::LeftButton); });
        return StepOutcome::Done();
    });
    EXPECT_TRUE(window.Outcome->Succeeded());  // the backup was whole when Cancel came
    EXPECT_EQ(window.result(), QDialog::Rejected);  // Cancel closed it, not the timer
}

TEST(ArchiveProgressWindow, PicturesOfBothModes) {
    for (const bool addMode : {true, false}) {
        TFormZipProgress window(nullptr, addMode, addMode);
        window.setWindowTitle(addMode ? " Save in progress..." : " Install in progress...");
        window.ShowItem(addMode ? "data/*.*" : "release-2.4.zip");
        window.ArchiveProgress(62.5);
        const QImage image = window.grab().toImage();
        EXPECT_EQ(image.size(), window.size());
        const QString name = addMode ? "archive-progress-add.png" : "archive-progress-extract.png";
        EXPECT_TRUE(image.save(QString(RW_TEST_BIN_DIR) + "/" + name));
    }
}

}  // namespace
