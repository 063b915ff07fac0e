// The archive progress window's behaviour without a toolkit: a fake drawing keeps what it was
// told and plays the user's clicks and the close timer where a case puts them.
#include "presenters/ArchiveProgressWindowPresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct FakeDrawing : IArchiveProgressWindowDrawing {
    std::string caption, item;
    bool withCancel = false, shown = false, cancelEnabled = true;
    // Reports are expected to give 0 to 100, so -1 shows that no gauge value has arrived yet.
    int gauge = -1;
    int pumps = 0;
    // Empty while no timer runs, so a test can see both the delay asked for and the stop.
    std::optional<std::chrono::milliseconds> timer;
    // Has three states: empty until Close is called, then true for the timer and false for the
    // user.
    std::optional<bool> closedByTimer;
    std::function<void()> onPump;       // what the user does while the job runs
    std::function<void()> inModalLoop;  // what happens after the job (clicks, the timer)

    void Arrange(const std::string& c, bool cancel) override { caption = c, withCancel = cancel; }
    void ShowModal() override { shown = true; }
    void ShowItem(const std::string& i) override { item = i; }
    void ShowGauge(int percent) override { gauge = percent; }
    void EnableCancel(bool enabled) override { cancelEnabled = enabled; }
    void ProcessPendingEvents() override {
        ++pumps;
        // The handler is taken out before it runs, so it acts once only. Later reports do not
        // repeat the click, and a handler that causes events to be processed again does not call
        // itself.
        if (onPump) std::exchange(onPump, {})();
    }
    void StartCloseTimer(std::chrono::milliseconds delay) override { timer = delay; }
    void StopCloseTimer() override { timer.reset(); }
    void RunModalLoop() override {
        // Returns as soon as the hook does, where a real loop would go on until the window closes.
        // Whatever should close the window has to happen inside the hook.
        if (inModalLoop) inModalLoop();
    }
    void Close(bool byTimer) override { closedByTimer = byTimer; }
};

// A window of `kind` and its fake drawing.
struct Window {
    explicit Window(ArchiveJobKind kind)
        : presenter(
              [this](ArchiveProgressWindowPresenter&) {
                  auto fake = std::make_unique<FakeDrawing>();
                  // Ownership goes to the caller with the return. This plain pointer is for
                  // looking only and is valid no longer than the fake itself.
                  drawing = fake.get();
                  return fake;
              },
              kind) {}
    // Must stay above presenter: members are initialised in this order, and the factory, called
    // while the presenter is constructed, stores the fake's address here. Declared the other way
    // round, the nullptr would wipe it out.
    FakeDrawing* drawing = nullptr;
    ArchiveProgressWindowPresenter presenter;
};

TEST(ArchiveProgressWindowPresenter, EachKindHasItsCaptionAndButtonRowAndShowsAtOnce) {
    const Window backup(ArchiveJobKind::Backup);
    EXPECT_EQ(backup.drawing->caption, " Save in progress...");
    EXPECT_TRUE(backup.drawing->withCancel);
    EXPECT_TRUE(backup.drawing->shown);
    const Window install(ArchiveJobKind::Installation);
    EXPECT_EQ(install.drawing->caption, " Install in progress...");
    EXPECT_FALSE(install.drawing->withCancel);
    EXPECT_TRUE(install.drawing->shown);
}

TEST(ArchiveProgressWindowPresenter, TheGaugeRoundsHalvesToEvenAndEachReportLetsTheWindowPaint) {
    Window window(ArchiveJobKind::Backup);
    // Halves go to the even neighbour: 48.5 gives 48 and 49.5 gives 50, where rounding halves up
    // would turn 48.5 into 49. Values out of range are held at the ends, so -3.0 gives 0 and 130.0
    // gives 100.
    const std::pair<double, int> cases[] = {{48.5, 48}, {49.5, 50},  {100.0, 100}, {0.4, 0},
                                            {12.5, 12}, {13.5, 14},  {99.6, 100},  {33.3, 33},
                                            {-3.0, 0},  {130.0, 100}};
    for (const auto& [progress, position] : cases) {
        // Read anew before each report, so the check is for exactly one more round of events,
        // whatever went before.
        const int pumps = window.drawing->pumps;
        window.presenter.ArchiveProgress(progress);
        EXPECT_EQ(window.drawing->gauge, position) << progress;
        EXPECT_EQ(window.drawing->pumps, pumps + 1);
    }
    window.presenter.ShowItem("data/*.*");
    EXPECT_EQ(window.drawing->item, "data/*.*");
}

// One run of the job and the window's closing: what the user does during the job and after
// it, and how the window ends.
TEST(ArchiveProgressWindowPresenter, CancelFailureCloseBoxAndTimer) {
    using Act = std::function<void(ArchiveProgressWindowPresenter&)>;
    const Act nothing = [](ArchiveProgressWindowPresenter&) {};
    const Act cancel = [](ArchiveProgressWindowPresenter& p) { p.CancelClicked(); };
    const Act escape = [](ArchiveProgressWindowPresenter& p) { p.EscapePressed(); };
    const Act closeBox = [](ArchiveProgressWindowPresenter& p) { p.CloseBoxClicked(); };
    // A failure asks the job to stop just as Cancel does, but it leaves the Cancel button enabled.
    const Act fail = [](ArchiveProgressWindowPresenter& p) { p.ArchiveFailure("disk full"); };
    const Act timer = [](ArchiveProgressWindowPresenter& p) { p.CloseTimerFired(); };
    // One row is a whole run: duringJob acts inside the first progress report, afterJob inside the
    // modal loop that follows the job, and the last three fields are the state expected once the
    // window has closed.
    struct Case {
        const char* name;
        ArchiveJobKind kind;
        Act duringJob;
        Act afterJob;
        bool stopRequested;
        // The fake starts with true, so false shows that an accepted Cancel or Esc disabled the
        // button, and true that nothing did.
        bool cancelEnabled;
        // False only where the user's own act in the modal loop closed the window before the timer
        // fired.
        bool closedByTimer;
    };
    const Case cases[] = {
        {"a backup that runs through", ArchiveJobKind::Backup, nothing, timer, false, true, true},
        {"Cancel during the backup", ArchiveJobKind::Backup, cancel, timer, true, false, true},
        {"Esc during the backup", ArchiveJobKind::Backup, escape, timer, true, false, true},
        {"a failure stops the job", ArchiveJobKind::Installation, fail, timer, true, true, true},
        // The close box waits for the job's end; afterwards it closes at once.
        {"close box during the job", ArchiveJobKind::Installation, closeBox, timer, false, true,
         true},
        {"close box after the job", ArchiveJobKind::Installation, nothing, closeBox, false, true,
         false},
        // Cancel in the last moments before the timer: at once, the job's work stands.
        {"Cancel after the backup", ArchiveJobKind::Backup, nothing, cancel, true, false, false},
        // The installation has no Cancel: neither the button nor Esc does anything.
        {"Cancel of an installation", ArchiveJobKind::Installation, cancel, timer, false, true,
         true},
        {"Esc of an installation", ArchiveJobKind::Installation, escape, timer, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(c.kind);
        FakeDrawing& drawing = *window.drawing;
        ArchiveProgressWindowPresenter& presenter = window.presenter;
        // Set after the window is built, so the act falls into the report below and not into the
        // construction.
        drawing.onPump = [&] { c.duringJob(presenter); };
        presenter.ArchiveProgress(10.0);  // the job's first report sees the user's act
        // Nothing the user does during the job closes the window, not even the close box, because
        // the job goes on reporting to it until CloseAfterJob.
        EXPECT_FALSE(presenter.Closed());
        drawing.inModalLoop = [&] {
            // The timer has to be running when the loop begins, or a window that the user leaves
            // alone would never close.
            EXPECT_EQ(drawing.timer, ArchiveProgressWindowPresenter::kCloseDelay);
            c.afterJob(presenter);
        };
        // Starts the close timer and enters the modal loop, where the hook above plays afterJob.
        // In the row "Cancel after the backup" the click lands here: a stop is requested, the
        // button is disabled and the window closes with byTimer false.
        presenter.CloseAfterJob();
        EXPECT_EQ(presenter.StopRequested(), c.stopRequested);
        EXPECT_EQ(drawing.cancelEnabled, c.cancelEnabled);
        EXPECT_TRUE(presenter.Closed());
        EXPECT_EQ(drawing.closedByTimer, c.closedByTimer);
        EXPECT_FALSE(drawing.timer);  // stopped with the closing
    }
}

TEST(ArchiveProgressWindowPresenter, TheArchiveStepRunsItsJobInTheWindowAndReturnsItsOutcome) {
    struct Windows : IProgressWindows {
        FakeDrawing* drawing = nullptr;
        // The interface requires this method, but the archive step opens no download window, so
        // null is enough.
        std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()>) override {
            return nullptr;
        }
        std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind kind) override {
            return std::make_unique<ArchiveProgressWindowPresenter>(
                [this](ArchiveProgressWindowPresenter&) {
                    auto fake = std::make_unique<FakeDrawing>();
                    // The hook looks up drawing only when the loop runs, and by then the next line
                    // has set it. It just marks the fake as closed and returns, which ends the
                    // loop without a real timer.
                    fake->inModalLoop = [this] { drawing->closedByTimer = true; };
                    drawing = fake.get();
                    return fake;
                },
                kind);
        }
    } windows;
    bool shownDuringJob = false;
    const StepOutcome outcome = RunArchiveJobInWindow(
        ArchiveJobKind::Installation,
        [&](ArchiveJobMonitor& monitor) -> StepOutcome {
            // Read while the job runs, since the window and its fake may be gone once
            // RunArchiveJobInWindow has returned.
            shownDuringJob = windows.drawing->shown;
            monitor.ShowItem("release.zip");
            // The exception does not leave RunArchiveJobInWindow: it comes back as a Failed
            // outcome whose ErrorText is the exception's message.
            throw std::runtime_error("cannot open release.zip");
        },
        windows);
    EXPECT_TRUE(shownDuringJob);
    EXPECT_EQ(outcome.Status, StepStatus::Failed);
    EXPECT_EQ(outcome.ErrorText, "cannot open release.zip");
}

}  // namespace
