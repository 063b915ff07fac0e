// The download window's behaviour without a toolkit: a fake drawing keeps what it was told,
// a fake clock times the progress events.
#include "presenters/DownloadWindowPresenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the window shows; RunModalLoop runs what the case does while the window is up.
struct FakeDrawing : IDownloadWindowDrawing {
    std::string name, size, percent;
    int range = -1, position = -1;
    std::vector<DownloadAuthRequest> asked;
    std::optional<DownloadCredentials> answer;
    std::function<void()> whileShown;
    int loops = 0;
    std::optional<bool> closed;  // Close's `succeeded`

    void ShowFileName(const std::string& n) override { name = n; }
    void ShowGauge(int r, int p) override { range = r, position = p; }
    void ShowSize(const std::string& t) override { size = t; }
    void ShowPercent(const std::string& t) override { percent = t; }
    std::optional<DownloadCredentials> AskCredentials(const DownloadAuthRequest& r) override {
        asked.push_back(r);
        return answer;
    }
    void RunModalLoop() override {
        ++loops;
        if (whileShown) whileShown();
    }
    void Close(bool succeeded) override { closed = succeeded; }
};

// Public, so that the cases' own windows can make their drawings.
class DownloadWindowPresenterTest : public ::testing::Test {
  public:
    DownloadWindowPresenterTest()
        : presenter([this](DownloadWindowPresenter&) { return MakeDrawing(); },
                    [this] { Cancel(); }, [this] { return now; }) {}

    std::unique_ptr<IDownloadWindowDrawing> MakeDrawing() {
        auto fake = std::make_unique<FakeDrawing>();
        drawing = fake.get();
        return fake;
    }
    // The step's Cancel: the transfer stops and reports its end at once.
    void Cancel() {
        ++cancels;
        if (cancelEnds) presenter.DownloadEnded(StepOutcome::Cancelled());
    }

    const DownloadProgress::TimePoint start = DownloadProgress::TimePoint{} + 1000h;
    DownloadProgress::TimePoint now = start;
    FakeDrawing* drawing = nullptr;
    int cancels = 0;
    bool cancelEnds = true;
    DownloadWindowPresenter presenter;
};

TEST_F(DownloadWindowPresenterTest, EachItemStartsWithItsNameAnEmptyGaugeAndNoTexts) {
    presenter.ItemStarted("release-2.4.zip");
    EXPECT_EQ(drawing->name, "release-2.4.zip");
    EXPECT_EQ(drawing->range, 100);
    EXPECT_EQ(drawing->position, 0);
    EXPECT_EQ(drawing->size, "");
    EXPECT_EQ(drawing->percent, "");

    now = start + 6s;
    presenter.ItemProgress(2048, 1024);
    EXPECT_FALSE(presenter.EstimateText().empty());
    // The signature after the archive: a new name, and its estimate counts from its own start.
    presenter.ItemStarted("release-2.4.zip.minisig");
    EXPECT_EQ(drawing->name, "release-2.4.zip.minisig");
    EXPECT_EQ(drawing->position, 0);
    EXPECT_EQ(drawing->size, "");
    EXPECT_EQ(presenter.EstimateText(), "");
    now = start + 10s;
    presenter.ItemProgress(300, 100);
    EXPECT_EQ(presenter.EstimateText(), "");
}

TEST_F(DownloadWindowPresenterTest, TheTextsAndTheGaugeOfOneProgressEvent) {
    struct Case {
        std::chrono::milliseconds after;  // since the item started
        std::int64_t total, readed;
        const char* size;
        const char* percent;
    };
    // The estimate is due only after 5000 ms; it is the intervals like the last one still
    // needed times that interval's length.
    const Case cases[] = {
        {5000ms, 41984, 1024, "  (1 Kb of 41 Kb)", "  (2%)"},
        {5001ms, 41984, 1024, "Estimated left time: 3 min  20 sec  (1 Kb of 41 Kb)", "  (2%)"},
        {5001ms, 25 * 1024, 1024, "Estimated left time: 2 min  (1 Kb of 25 Kb)", "  (4%)"},
        {5001ms, 745 * 1024, 1024, "Estimated left time: 1 h  2 min  (1 Kb of 745 Kb)", "  (0%)"},
        {5001ms, 10 * 1024, 1024, "Estimated left time: 45 sec  (1 Kb of 10 Kb)", "  (10%)"},
        {5001ms, 1024, 1024, "Estimated left time: 1s  (1 Kb of 1 Kb)", "  (100%)"},
        {100ms, 1023, 1023, "  (0 Kb of 0 Kb)", "  (100%)"},
        {100ms, 0, 0, "  (0 Kb of 0 Kb)", "  (0%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        now = start;
        presenter.ItemStarted("a.zip");
        now = start + c.after;
        presenter.ItemProgress(c.total, c.readed);
        EXPECT_EQ(drawing->size, c.size);
        EXPECT_EQ(drawing->percent, c.percent);
        const DownloadProgress::GaugeSpan gauge = DownloadProgress::GaugeOf(c.total, c.readed);
        EXPECT_EQ(drawing->range, gauge.range);
        EXPECT_EQ(drawing->position, gauge.position);
    }
}

TEST_F(DownloadWindowPresenterTest, TheEstimateIsRenewedOnlyFiveSecondsAfterTheLast) {
    presenter.ItemStarted("a.zip");
    now = start + 5001ms;
    presenter.ItemProgress(41 * 1024, 1024);  // 40 intervals of 5 s still to come
    EXPECT_EQ(presenter.EstimateText(), "Estimated left time: 3 min  20 sec");
    now = start + 9000ms;
    presenter.ItemProgress(41 * 1024, 21 * 1024);
    EXPECT_EQ(drawing->size, "Estimated left time: 3 min  20 sec  (21 Kb of 41 Kb)");
    now = start + 10002ms;
    presenter.ItemProgress(41 * 1024, 21 * 1024);  // 20 Kb in 5 s: one interval left
    EXPECT_EQ(presenter.EstimateText(), "Estimated left time: 5 sec");
}

TEST_F(DownloadWindowPresenterTest, CancelStopsTheStepAndClosesTheWindowOnceWhileItRuns) {
    struct Case {
        const char* name;
        std::optional<StepOutcome> endedBefore;  // the step's report before the click
        bool stepReportsTheEnd;
        int cancels;
        std::optional<StepStatus> outcome;
    };
    const Case cases[] = {
        {"while it runs", std::nullopt, true, 1, StepStatus::Cancelled},
        // The window goes all the same: the user asked, and the worker ends alone.
        {"a step that does not report", std::nullopt, false, 1, StepStatus::Cancelled},
        {"after it arrived", StepOutcome::Done(), true, 0, StepStatus::Done},
        {"after it failed", StepOutcome::Failed("404"), true, 0, StepStatus::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancels = 0;
        cancelEnds = c.stepReportsTheEnd;
        // Each case its own window, whose Cancel reaches a step as the fixture's does.
        DownloadWindowPresenter* self = nullptr;
        auto fresh = std::make_unique<DownloadWindowPresenter>(
            [this](DownloadWindowPresenter&) { return MakeDrawing(); },
            [this, &self] {
                ++cancels;
                if (cancelEnds) self->DownloadEnded(StepOutcome::Cancelled());
            });
        self = fresh.get();
        if (c.endedBefore) fresh->DownloadEnded(*c.endedBefore);
        const std::optional<bool> closedBefore = drawing->closed;
        drawing->closed.reset();
        fresh->CancelClicked();
        fresh->CancelClicked();  // a second click, or Esc after the button: nothing more
        EXPECT_EQ(cancels, c.cancels);
        ASSERT_TRUE(fresh->Outcome());
        EXPECT_EQ(fresh->Outcome()->Status, c.outcome);
        if (c.endedBefore) {
            EXPECT_EQ(closedBefore, c.endedBefore->Succeeded());
            EXPECT_FALSE(drawing->closed);  // closed once, at the end
        } else {
            EXPECT_EQ(drawing->closed, false);
        }
    }
}

TEST_F(DownloadWindowPresenterTest, TheWindowIsWatchedUntilTheStepReportsTheEnd) {
    drawing->whileShown = [this] {
        presenter.ItemProgress(100, 100);
        presenter.DownloadEnded(StepOutcome::Done());
    };
    presenter.ItemStarted("a.zip");
    presenter.WatchUntilEnded();
    EXPECT_EQ(drawing->loops, 1);
    EXPECT_EQ(drawing->closed, true);
    EXPECT_TRUE(presenter.Outcome()->Succeeded());
    presenter.DownloadEnded(StepOutcome::Failed("late"));  // one end only
    EXPECT_TRUE(presenter.Outcome()->Succeeded());
    // Ended before it could show: there is nothing to watch.
    presenter.WatchUntilEnded();
    EXPECT_EQ(drawing->loops, 1);
}

TEST_F(DownloadWindowPresenterTest, CredentialsAreAskedThroughTheDrawing) {
    drawing->answer = DownloadCredentials{"warden", "s3cret"};
    const auto given = presenter.AskCredentials({true, "proxy:3128", "Staff"});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->user, "warden");
    ASSERT_EQ(drawing->asked.size(), 1u);
    EXPECT_TRUE(drawing->asked[0].proxy);
    EXPECT_EQ(drawing->asked[0].host, "proxy:3128");
}

// The download step with a window: a download with nothing to fetch ends as it starts, and
// the window is never shown.
TEST_F(DownloadWindowPresenterTest, AStepThatEndsAtItsStartShowsNoWindow) {
    struct Windows : IProgressWindows {
        DownloadWindowPresenterTest& test;
        explicit Windows(DownloadWindowPresenterTest& t) : test(t) {}
        std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()> cancel) override {
            return std::make_unique<DownloadWindowPresenter>(
                [this](DownloadWindowPresenter&) { return test.MakeDrawing(); }, std::move(cancel));
        }
        std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind) override {
            return nullptr;
        }
    } windows(*this);
    ReleaseFileDownload download({}, {});
    EXPECT_TRUE(RunDownloadInWindow(download, windows).Succeeded());
    EXPECT_EQ(drawing->loops, 0);
    EXPECT_EQ(drawing->closed, true);
}

}  // namespace
