/*
 * Drives the release dialog's presenter from both sides, with a fake drawing below it and a fake
 * session behind it. A click goes to the presenter and on to the session, which runs the real
 * TUpgradeProcedure over scripted steps; the procedure reports back through the IUpgradeView it
 * was built with, and the outcome is read from the drawing. Drawing and session append to one
 * shared list of events, so the order of calls across the two can be checked. A case must set the
 * steps after the dialog is built and before Update is clicked.
 */
#include "presenters/ReleaseDialogPresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/StatusLines.h"

namespace {

// Records what the presenter draws, as a window would show it.
struct FakeDrawing : IReleaseDialogDrawing {
    // Compared as a whole, in the order shown, enabled, default: {true, false, true} is a visible,
    // greyed button that is still the default one.
    struct ButtonLook {
        bool shown = false, enabled = false, isDefault = false;
        bool operator==(const ButtonLook&) const = default;
    };
    TReleaseOffer offer;
    std::vector<std::string> descriptions;
    // Replaced by each call, not appended to: the presenter hands over the whole text, all lines
    // so far.
    std::string status;
    // Holds the last look of each button. The tests read it with at(), which throws for a button
    // that was never drawn.
    std::map<ReleaseDialogButton, ButtonLook> buttons;
    // Unset until the first call, so an expected `false` proves that the animation was drawn as
    // stopped, not merely left alone.
    std::optional<bool> animation;
    std::optional<std::string> size;
    std::vector<bool> busy;  // each change of the cursor
    bool enabled = true;
    std::vector<bool> enabledChanges;
    std::vector<std::string>& events;

    explicit FakeDrawing(std::vector<std::string>& e) : events(e) {}
    void DrawOffer(const TReleaseOffer& o) override { offer = o; }
    void DrawDescription(const std::string& body) override { descriptions.push_back(body); }
    void DrawStatus(const std::string& text) override { status = text; }
    void DrawButton(ReleaseDialogButton button, bool shown, bool isEnabled,
                    bool isDefault) override {
        buttons[button] = {shown, isEnabled, isDefault};
    }
    void DrawAnimation(bool running) override { animation = running; }
    void DrawSize(const std::string& s) override { size = s; }
    void DrawBusy(bool b) override { busy.push_back(b); }
    void DrawEnabled(bool e) override {
        enabled = e;
        enabledChanges.push_back(e);
    }
    void CloseWindow() override { events.push_back("close"); }
};

// Steps whose results each case sets; `during` runs inside the download, mid-upgrade.
struct FakeSteps : IUpgradeSteps {
    // The smallest list that upgrades: one server, one file. Cases that need the backup step add
    // SavePaths, and resetting the optional makes FetchActionList answer "refused".
    std::optional<TActionList> list = [] {
        TActionList l;
        l.DownloadServer1 = "http://dl1";
        l.ReleaseFiles = {"a.zip"};
        return l;
    }();
    // Left as they are, these outcomes count as success: the "finished" case sets none of them and
    // reaches the end.
    StepOutcome download, backup, install, commit;
    std::string installed = "1.0";
    std::function<void()> during;

    TActionListReply FetchActionList() override { return {list, list ? "" : "refused"}; }
    StepOutcome Download(const std::string&, const TActionList&) override {
        if (during) during();
        return download;
    }
    StepOutcome Backup(const std::vector<std::string>&) override { return backup; }
    StepOutcome RemoveFiles(const std::vector<std::string>&) override {
        return StepOutcome::Done();
    }
    StepOutcome RemoveFolders(const std::vector<std::string>&) override {
        return StepOutcome::Done();
    }
    int RewriteShortcuts() override { return 0; }
    StepOutcome Install(const TActionList&) override { return install; }
    StepOutcome WriteReleaseVersion() override { return commit; }
    std::string InstalledVersion() const override { return installed; }
    void ReloadSettings() override {}
};

// The session: the real procedure over the fake steps; the rest recorded.
struct FakeSession : IUpgradeSession {
    FakeSession(IUpgradeView& view, FakeSteps& s, std::vector<std::string>& e,
                std::optional<std::string> body)
        : procedure(view), steps(s), events(e), description(std::move(body)) {}
    TReleaseOffer Offer() const override {
        // The name carries one byte, E9, for its last letter; the FormCreate test expects the two
        // UTF-8 bytes C3 A9 in the drawing.
        return {"Caf\xe9 App", "1.0", "2.0", "03/01/2008"};  // the ANSI page's "é"
    }
    std::optional<std::string> FetchDescription() const override { return description; }
    void Upgrade() override {
        // Recorded before the run, so "upgrade" stands ahead of whatever the steps or the
        // presenter add during it.
        events.push_back("upgrade");
        procedure.Run(steps);
    }
    void LaunchApplication() const override { events.push_back("launch"); }
    void RemoveLeftovers() const override { events.push_back("leftovers"); }
    void ReplaceUpdaterIfAsked() const override { events.push_back("replace"); }
    const TUpgradeProcedure& Procedure() const override { return procedure; }

    TUpgradeProcedure procedure;
    // Steps and events belong to the Dialog. Held by reference, they let a case change the steps
    // after the session exists.
    FakeSteps& steps;
    std::vector<std::string>& events;
    std::optional<std::string> description;
};

// A dialog of the test's own: the presenter between the fake drawing and the fake session.
struct Dialog {
    explicit Dialog(std::optional<std::string> description = std::nullopt)
        : presenter(drawing, [this, description](IUpgradeView& view) {
              // The presenter supplies the view, and the session's procedure reports to it. The
              // lambda captures `this`, so the Dialog has to stay where it was built.
              return std::make_unique<FakeSession>(view, steps, events, description);
          }) {
        presenter.FormCreate();
    }
    // The order of these members matters: the drawing binds to `events`, and the presenter's
    // session refers to both `steps` and `events`. Members are destroyed in reverse, so the
    // presenter goes before everything it uses.
    std::vector<std::string> events;
    FakeDrawing drawing{events};
    FakeSteps steps;
    ReleaseDialogPresenter presenter;
};

using Look = FakeDrawing::ButtonLook;
constexpr auto kUpdate = ReleaseDialogButton::Update;
constexpr auto kLater = ReleaseDialogButton::Later;
constexpr auto kStart = ReleaseDialogButton::Start;

TEST(ReleaseDialogPresenter, FormCreateDrawsTheOfferTheLabelsAndTheDescription) {
    Dialog dialog(std::string("{\\rtf1 news}"));
    const FakeDrawing& drawn = dialog.drawing;
    EXPECT_EQ(drawn.buttons.at(kUpdate), (Look{true, true, true}));
    EXPECT_EQ(drawn.buttons.at(kLater), (Look{true, true, false}));
    // Hidden but already enabled: at the end of a successful upgrade it only has to be shown and
    // made the default.
    EXPECT_EQ(drawn.buttons.at(kStart), (Look{false, true, false}));
    EXPECT_EQ(drawn.animation, false);
    EXPECT_EQ(drawn.size, "");  // the "Size:" pair hidden
    EXPECT_TRUE(drawn.busy.empty() && drawn.enabledChanges.empty());
    EXPECT_EQ(drawn.offer.AppName, "Caf\xc3\xa9 App");
    EXPECT_EQ(drawn.offer.ReleaseDate, "03/01/2008");
    EXPECT_EQ(drawn.descriptions, std::vector<std::string>{"{\\rtf1 news}"});
    EXPECT_TRUE(dialog.events.empty());

    // No description leaves the box as it is.
    Dialog without;
    EXPECT_TRUE(without.drawing.descriptions.empty());
}

TEST(ReleaseDialogPresenter, EachEndOfTheUpgradeAndWhatEnterAndEscThenDo) {
    struct Case {
        const char* name;
        std::function<void(FakeSteps&)> arrange;
        // Expected looks once the run is over. Each failure brings back the looks of FormCreate,
        // so the user can try again; success hides Update and Later and leaves Start alone.
        Look update, later, start;
        std::string lastLine;
        // The full list of events, including the "upgrade" of the first click. For example,
        // {"upgrade", "upgrade"} after Enter means that the key started a second run.
        std::vector<std::string> afterEnter, afterEscape;
    };
    // Enter acts as the default button, which is Update after a failure, and Esc acts as Later.
    // After success Enter acts as Start, while Esc does nothing, since Later is gone.
    const std::vector<std::string> again = {"upgrade", "upgrade"};
    const std::vector<std::string> launched = {"upgrade", "launch", "close"};
    const std::vector<std::string> nothing = {"upgrade"};
    const Case cases[] = {
        {"no action list",
         [](FakeSteps& s) { s.list.reset(); },
         {true, true, true},
         {true, true, false},
         {false, true, false},
         "Upgrading of the current version aborted.",
         again,
         launched},
        {"download cancelled",
         [](FakeSteps& s) { s.download = StepOutcome::Cancelled(); },
         {true, true, true},
         {true, true, false},
         {false, true, false},
         "Upgrading of the current version aborted.",
         again,
         launched},
        {"backup fails",
         [](FakeSteps& s) {
             s.list->SavePaths = {"*.*"};
             s.backup = StepOutcome::Failed("disk full");
         },
         {true, true, true},
         {true, true, false},
         {false, true, false},
         "Upgrading of the current version aborted.",
         again,
         launched},
        // Rolled back: "Later..." starts the installed version, as after an early failure.
        {"installation fails",
         [](FakeSteps& s) { s.install = StepOutcome::Failed("bad zip"); },
         {true, true, true},
         {true, true, false},
         {false, true, false},
         "  bad zip",
         again,
         launched},
        {"commit fails",
         [](FakeSteps& s) { s.commit = StepOutcome::Failed("flush failed"); },
         {true, true, true},
         {true, true, false},
         {false, true, false},
         "  flush failed",
         again,
         launched},
        {"finished",
         [](FakeSteps& s) { s.list->SavePaths = {"*.*"}; },
         {false, false, false},
         {false, false, false},
         {true, true, true},
         WithOutcome("Install release ...", "Done successfuly"),
         launched,
         nothing},
    };
    for (const Case& c : cases) {
        // Each key gets a dialog of its own, because pressing one adds events and may start
        // another run, which would spoil the check of the other.
        for (const bool enter : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (enter ? ", Enter" : ", Esc"));
            Dialog dialog;
            c.arrange(dialog.steps);
            dialog.presenter.Click(kUpdate);

            const FakeDrawing& drawn = dialog.drawing;
            EXPECT_EQ(drawn.buttons.at(kUpdate), c.update);
            EXPECT_EQ(drawn.buttons.at(kLater), c.later);
            EXPECT_EQ(drawn.buttons.at(kStart), c.start);
            EXPECT_EQ(drawn.animation, false);
            // The cursor set once and given back once; the dialog enabled at the end.
            EXPECT_EQ(drawn.busy, (std::vector<bool>{true, false}));
            EXPECT_TRUE(drawn.enabled);
            // rfind with position 0 can match only at the very start, so this is a test for the
            // prefix.
            EXPECT_EQ(drawn.status.rfind("Start upgrade\n", 0), 0u) << drawn.status;
            // Takes what follows the last line break. With no break at all, npos + 1 wraps to 0
            // and the whole text is compared.
            EXPECT_EQ(drawn.status.substr(drawn.status.rfind('\n') + 1), c.lastLine)
                << drawn.status;

            if (enter)
                dialog.presenter.EnterPressed();
            else
                dialog.presenter.EscapePressed();
            EXPECT_EQ(dialog.events, enter ? c.afterEnter : c.afterEscape);
        }
    }
}

TEST(ReleaseDialogPresenter, WhileTheUpgradeRunsNothingButTheCloseOfTheRunAnswers) {
    Dialog dialog;
    dialog.steps.list->SavePaths = {"*.*"};
    dialog.steps.download = StepOutcome::Failed("refused");
    // Runs inside the click below, on the same call stack, so these checks see the dialog between
    // the start and the end of the download step.
    dialog.steps.during = [&dialog] {
        const FakeDrawing& drawn = dialog.drawing;
        // Update stays the default button while it is greyed, so Enter has to be turned away
        // because the button is disabled, not because there is no default.
        EXPECT_EQ(drawn.buttons.at(kUpdate), (Look{true, false, true}));
        EXPECT_EQ(drawn.buttons.at(kLater), (Look{true, false, false}));
        EXPECT_EQ(drawn.animation, true);
        EXPECT_EQ(drawn.busy, std::vector<bool>{true});
        // The finished step has its outcome on its line; the running one still has none.
        EXPECT_EQ(drawn.status, "Start upgrade\n" + WithOutcome("Get action list ...", "Done") +
                                    "\nDownload release ...");
        dialog.presenter.EnterPressed();
        dialog.presenter.EscapePressed();
    };
    dialog.presenter.BitBtnUpdateClick();
    // Enter and Esc during the download started nothing.
    EXPECT_EQ(dialog.events, std::vector<std::string>{"upgrade"});
    // The backup never ran, so the dialog was never disabled.
    EXPECT_TRUE(dialog.drawing.enabledChanges.empty());

    Dialog backup;
    backup.steps.list->SavePaths = {"*.*"};
    backup.presenter.BitBtnUpdateClick();
    // Here the backup does run and succeeds: the dialog is disabled for it and enabled again, once
    // each.
    EXPECT_EQ(backup.drawing.enabledChanges, (std::vector<bool>{false, true}));
}

TEST(ReleaseDialogPresenter, TheSizeLabelShowsWhatTheDownloadWillFetch) {
    struct Case {
        const char* name;
        std::string installed;
        std::int64_t deltaSize;
        std::optional<std::string> size;
    };
    const Case cases[] = {
        {"a delta from the installed version", "1.0", 200 * 1024, "200.0 KB"},
        {"no delta from the installed version", "0.9", 200 * 1024, "3.0 MB"},
        {"a delta whose size the list does not give", "1.0", -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog;
        TActionList& list = *dialog.steps.list;
        list.ReleaseFiles = {"a.zip", "b.zip"};
        // Without a usable delta both archives count: 2 MB + 1 MB is drawn as "3.0 MB". The delta
        // for 1.0 is 204800 bytes, drawn as "200.0 KB"; an installed 0.9 does not match it and
        // falls back to the archives.
        list.ReleaseDigests = {{2 * 1024 * 1024, ""}, {1024 * 1024, ""}};
        list.Deltas = {{"1.0", "from-1.0.zip", {c.deltaSize, ""}}};
        dialog.steps.installed = c.installed;
        dialog.presenter.BitBtnUpdateClick();
        // FormCreate has already drawn "", so the case of unknown size (-1) passes as long as no
        // size replaces it.
        EXPECT_EQ(dialog.drawing.size, c.size.value_or(""));
    }
}

TEST(ReleaseDialogPresenter, LaterAndLaunchStartTheApplicationThenCloseAndTheCloseCleansUp) {
    // Start is still hidden at this point; Click answers for it all the same and does what Later
    // does.
    for (const ReleaseDialogButton button : {kLater, kStart}) {
        Dialog dialog;
        dialog.presenter.Click(button);
        EXPECT_EQ(dialog.events, (std::vector<std::string>{"launch", "close"}));
    }
    Dialog dialog;
    dialog.presenter.FormClose();
    // The order counts: leftovers are removed before the updater is replaced. In the loop above
    // neither appears after "close", because the fake CloseWindow only records the call and does
    // not lead to FormClose.
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"leftovers", "replace"}));
}

}  // namespace
