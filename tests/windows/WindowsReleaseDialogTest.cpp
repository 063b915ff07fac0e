// The native "Release available" dialog under Wine: laid out as the Qt dialog, its buttons
// and animation as the upgrade procedure leaves them, and its RichEdit control reading the
// description's RTF itself.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TestPeers.h"
#include "core/UpdaterState.h"
#include "gui/win32/Controls.h"
#include "gui/win32/ReleaseDialog.h"
#include "gui/win32/RichText.h"
#include "gui/win32/WindowSystem.h"
#include "platform/WideText.h"
#include "upgrade/UpgradeProcedure.h"

namespace {

// The dialog of release 2.0, its description asked of a port where nothing listens, so the
// box starts empty; each test shows the description it needs.
class WindowsReleaseDialogTest : public ::testing::Test {
  protected:
    // The dialogs below are made without arguments, so what their labels show comes from the
    // global UpdaterState. It is reset and then filled here, before a test body makes its dialog.
    WindowsReleaseDialogTest() {
        std::string why;
        // A failure to open leaves the pointer null, which each test asserts against before it
        // makes a window.
        windowSystem = Win32WindowSystem::Open(why);
        UpdaterState = TUpdaterState{};
        UpdaterState.ExeDir = dir.Path() + "/";
        UpdaterState.AppName = "Layout & Co";
        UpdaterState.InstalledVersion = "1.0";
        UpdaterState.ReleaseVersion = "2.0";
        UpdaterState.ReleaseDate = "03/01/2008";
        UpdaterState.ActiveServer = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
        UpdaterState.LinkForUpdate = "/update.php";
        UpdaterState.ConnectTimeout = 5;
        UpdaterState.OpenType = HttpAccess::Direct;
    }
    // The state is global to the process, so it is put back to its defaults or the next test would
    // start with release 2.0 on offer.
    ~WindowsReleaseDialogTest() override { UpdaterState = TUpdaterState{}; }

    // Members are destroyed in reverse order, so the window system goes before the folder that
    // ExeDir points into.
    TempDir dir;
    std::unique_ptr<Win32WindowSystem> windowSystem;
};

// What the RichEdit reports for a piece of text. The effects are CFE_ bits, and the colour counts
// only while CFE_AUTOCOLOR is not among them.
struct Format {
    DWORD effects;
    COLORREF colour;
    std::wstring face;
};

// The character format of the first occurrence of `text` in the box.
Format FormatOf(HWND box, const std::string& text) {
    FINDTEXTEXW find{};
    const std::wstring wide = ToWide(text);
    // From 0 to -1 is the whole text, wherever the selection stands.
    find.chrg = {0, -1};
    find.lpstrText = wide.c_str();
    // The answer is the character position of the match, or -1. Without FR_WHOLEWORD a part of a
    // word matches too, so the text sought must not occur inside an earlier word.
    const auto at = SendMessageW(box, EM_FINDTEXTEXW, FR_DOWN | FR_MATCHCASE,
                                 reinterpret_cast<LPARAM>(&find));
    // An ASSERT would need a function that returns void, so a miss is recorded here together with
    // the text that was sought.
    EXPECT_GE(at, 0) << text;
    // The end is exclusive: "bold" in "Plain bold" is found at 6 and selected from 6 to 10. The
    // selection of the box stays changed afterwards.
    SendMessageW(box, EM_SETSEL, at, at + static_cast<LPARAM>(wide.size()));
    CHARFORMAT2W format{};
    // The control tells the versions of this structure apart by its size, so it must be set before
    // the message is sent. The answer describes the whole selection, so the text should lie within
    // one format.
    format.cbSize = sizeof format;
    SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return {format.dwEffects, format.crTextColor, format.szFaceName};
}

// A control counts as visible only if its parents are visible too, so the dialog must be shown
// before this can be true.
bool Shown(HWND control) { return IsWindowVisible(control) != FALSE; }
// Tells the control's own state only: a child of a disabled dialog still counts as enabled, so the
// dialog has to be asked separately.
bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

TEST_F(WindowsReleaseDialogTest, WindowAndControlsAreLaidOutAsTheQtDialog) {
    ASSERT_TRUE(windowSystem);
    TFormMainScreen dialog;
    dialog.Show();
    EXPECT_EQ(ControlText(dialog.Handle()), "Release available");
    RECT client;
    GetClientRect(dialog.Handle(), &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and the height.
    EXPECT_EQ(client.right, Scale(513));
    EXPECT_EQ(client.bottom, Scale(381));
    const LONG_PTR style = GetWindowLongPtrW(dialog.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    // None of the three bits may be set: the window can be closed from its system menu but neither
    // resized, minimized nor maximized.
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

    struct Place {
        const char* name;
        HWND control;
        RECT rect;  // left, top, right, bottom, in its parent at 96 dpi
    };
    // Written as position plus size. BitBtnUpdate spans 15 to 121 across and 348 to 373 down, and
    // BitBtnLater ends at 497, flush with the right edge of the box. Panel1 lies at the origin of
    // the dialog, so a control inside it has the same numbers it would have in the dialog.
    const Place places[] = {
        {"RichEdit1", dialog.RichEdit1, {15, 116, 15 + 482, 116 + 222}},
        {"BitBtnUpdate", dialog.BitBtnUpdate, {15, 348, 15 + 106, 348 + 25}},
        {"BitBtnLater", dialog.BitBtnLater, {419, 348, 419 + 78, 348 + 25}},
        {"BitBtnStart", dialog.BitBtnStart, {181, 348, 181 + 151, 348 + 25}},
        {"Panel1", dialog.Panel1->Handle(), {0, 0, 513, 70}},
        {"Label_Application_Name", dialog.Label_Application_Name, {139, 13, 139 + 250, 13 + 18}},
        {"Label_Current_Version", dialog.Label_Current_Version, {139, 34, 139 + 110, 34 + 18}},
        {"Label_Release_Version", dialog.Label_Release_Version, {141, 77, 141 + 110, 77 + 18}},
        {"Label_Release_Date", dialog.Label_Release_Date, {316, 77, 316 + 129, 77 + 18}},
        {"AnimateUpdateInProgress", dialog.AnimateUpdateInProgress, {445, 2, 445 + 66, 2 + 66}},
    };
    for (const Place& place : places) {
        // Names the control in a failure message, as the checks below are the same lines for each
        // of them.
        SCOPED_TRACE(place.name);
        ASSERT_NE(place.control, nullptr);
        const RECT rect = PlaceInParent(place.control);
        // Each edge is scaled as a whole: the right edge of BitBtnUpdate is compared with
        // Scale(121), not with Scale(15) + Scale(106), which may round differently.
        EXPECT_EQ(rect.left, Scale(place.rect.left));
        EXPECT_EQ(rect.top, Scale(place.rect.top));
        EXPECT_EQ(rect.right, Scale(place.rect.right));
        EXPECT_EQ(rect.bottom, Scale(place.rect.bottom));
    }
    EXPECT_EQ(ControlText(dialog.Label3), "Description");
    // An ampersand can mark a shortcut key in a Win32 label. The control's text has to be the name
    // itself, with a single ampersand.
    EXPECT_EQ(ControlText(dialog.Label_Application_Name), "Layout & Co");
    EXPECT_EQ(ControlText(dialog.Label_Current_Version), "1.0");
    EXPECT_EQ(ControlText(dialog.Label_Release_Version), "2.0");
    EXPECT_EQ(ControlText(dialog.Label_Release_Date), "03/01/2008");
    EXPECT_TRUE(GetWindowLongPtrW(dialog.RichEdit1, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongPtrW(dialog.BitBtnUpdate, GWL_STYLE) & BS_DEFPUSHBUTTON);
    // BitBtnStart has its place between the other two buttons, from 181 to 332, and appears once
    // an upgrade has finished.
    for (HWND hidden : {dialog.BitBtnStart, dialog.Label6, dialog.LabelSizeValue,
                        dialog.AnimateUpdateInProgress})
        EXPECT_FALSE(Shown(hidden));
    EXPECT_TRUE(Shown(dialog.BitBtnUpdate) && Enabled(dialog.BitBtnUpdate));
    EXPECT_TRUE(Shown(dialog.BitBtnLater) && Enabled(dialog.BitBtnLater));
    // Tab goes from the box to the buttons, in their order.
    EXPECT_EQ(GetNextDlgTabItem(dialog.Handle(), dialog.RichEdit1, FALSE), dialog.BitBtnUpdate);
    EXPECT_EQ(GetNextDlgTabItem(dialog.Handle(), dialog.BitBtnUpdate, FALSE), dialog.BitBtnLater);
}

// Steps whose results each case sets; they show no window.
struct TableSteps : IUpgradeSteps {
    // False makes FetchActionList refuse, so the run has no list to work from.
    bool list = true;
    // An outcome left at its default counts as success: the "finished" case sets neither of the
    // two and expects the run to reach its end.
    StepOutcome install;
    StepOutcome writeBack;
    TActionListReply FetchActionList() override {
        // No list, but a reason: the reply carries either the one or the other.
        if (!list) return {std::nullopt, "refused"};
        TActionList l;
        l.DownloadServer1 = "http://dl1";
        l.DownloadDir = "/rel";
        l.ReleaseFiles = {"a.zip"};
        return {l, ""};
    }
    // The steps that no case sets succeed without touching disk or network, so a run can fail only
    // where its case arranged it.
    StepOutcome Download(const std::string&, const TActionList&) override {
        return StepOutcome::Done();
    }
    StepOutcome Backup(const std::vector<std::string>&) override { return StepOutcome::Done(); }
    StepOutcome RemoveFiles(const std::vector<std::string>&) override {
        return StepOutcome::Done();
    }
    StepOutcome RemoveFolders(const std::vector<std::string>&) override {
        return StepOutcome::Done();
    }
    int RewriteShortcuts() override { return 0; }
    StepOutcome Install(const TActionList&) override { return install; }
    StepOutcome WriteReleaseVersion() override { return writeBack; }
    TDownloadReport DownloadReport() const override {
        return {"full release, 12.0 MB",
                "delta from 1.0 passed over: an installed file differs from the release", ""};
    }
    void ReloadSettings() override {}
};

// Runs the real procedure on the dialog's view with steps from the table, then reads the outcome
// back from the controls. Run has finished its work when it returns, so no messages need to be
// pumped before the checks.
TEST_F(WindowsReleaseDialogTest, ButtonsAndAnimationFollowTheProcedure) {
    ASSERT_TRUE(windowSystem);
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas of the table capture nothing.
        void (*arrange)(TableSteps&);
        // The enabled flags count only for a button that is shown. In the "finished" case both
        // buttons are hidden, so their false is not compared.
        bool updateShown, updateEnabled, laterShown, laterEnabled, startShown, animationShown;
        // A piece of text that must occur somewhere in the box. The RichEdit ends a paragraph with
        // a single \r, so a piece that spans two lines holds that and the indent of the second.
        const char* lastLine;
    };
    // The flags follow the order of the fields. After each kind of failure both buttons are back
    // and enabled, with the start button and the animation hidden; success leaves the start button
    // alone.
    const Case cases[] = {
        {"no action list", [](TableSteps& s) { s.list = false; }, true, true, true, true, false,
         false, "Upgrading of the current version aborted."},
        // Rolled back: "Later..." starts the installed version, as after an early failure.
        {"installation fails",
         [](TableSteps& s) { s.install = StepOutcome::Failed("a.zip: bad signature"); }, true,
         true, true, true, false, false, ": Error!\r  a.zip: bad signature"},
        {"version cannot be written",
         [](TableSteps& s) { s.writeBack = StepOutcome::Failed("cannot flush: I/O error"); },
         true, true, true, true, false, false,
         ": The system is not able to modify the configuration file!\r  cannot flush"},
        {"finished", [](TableSteps&) {}, false, false, false, false, true, false,
         ": Done successfuly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that no button state or text of the case before carries
        // over.
        TFormMainScreen dialog;
        dialog.Show();
        // A bold description first: the status lines must not take its format.
        dialog.Presenter().ShowDescription(
            std::string(R"({\rtf1\ansi \b Bold news\b0\par \b still})"));
        TableSteps steps;
        c.arrange(steps);
        TUpgradeProcedure(dialog.View()).Run(steps);

        EXPECT_EQ(Shown(dialog.BitBtnUpdate), c.updateShown);
        EXPECT_EQ(Shown(dialog.BitBtnLater), c.laterShown);
        if (c.updateShown) {
            EXPECT_EQ(Enabled(dialog.BitBtnUpdate), c.updateEnabled);
        }
        if (c.laterShown) {
            EXPECT_EQ(Enabled(dialog.BitBtnLater), c.laterEnabled);
        }
        EXPECT_EQ(Shown(dialog.BitBtnStart), c.startShown);
        EXPECT_EQ(Shown(dialog.AnimateUpdateInProgress), c.animationShown);
        // Asked of the window itself, as its buttons would count as enabled even if the dialog
        // were still disabled.
        EXPECT_TRUE(Enabled(dialog.Handle()));

        const std::string text = RichTextOf(dialog.RichEdit1);
        // Searching backwards from position 0 can match only at the start, so this means "starts
        // with". It also shows that the description shown before has made way for the status
        // lines.
        EXPECT_EQ(text.rfind("Start upgrade", 0), 0u) << text;
        EXPECT_NE(text.find(c.lastLine), std::string::npos) << text;
        const Format status = FormatOf(dialog.RichEdit1, "Start upgrade");
        EXPECT_FALSE(status.effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE));
        EXPECT_EQ(status.face, L"Courier New");
        if (c.startShown) {
            // Every line of a successful run fits the box: as many lines shown as written.
            const auto lines = std::count(text.begin(), text.end(), '\r') +
                               (text.ends_with('\r') ? 0 : 1);
            // The control counts lines as displayed, so a line that wraps adds one. Two lines
            // "a\rb" hold one \r and give 2; if the second wrapped, the control would answer 3.
            EXPECT_EQ(SendMessageW(dialog.RichEdit1, EM_GETLINECOUNT, 0, 0), lines) << text;
        }
    }
}

// The dialog is never shown here: the RichEdit takes text and answers messages while hidden.
TEST_F(WindowsReleaseDialogTest, TheRichEditShowsTheFormatsOfTheRtf) {
    ASSERT_TRUE(windowSystem);
    TFormMainScreen dialog;
    // The colour table opens with an empty entry, the automatic colour, so \cf1 means the red of
    // 200.
    dialog.Presenter().ShowDescription(std::string(
        R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red200\green0\blue0;})"
        R"(Plain \b bold\b0 , \i italic\i0 , \ul underlined\ulnone , {\cf1 red}.\par})"));
    // The space after a control word only ends it and is not text, so "bold\b0 , " reads as "bold,
    // ". Only the start is compared, which leaves the paragraph end out.
    EXPECT_EQ(RichTextOf(dialog.RichEdit1).rfind("Plain bold, italic, underlined, red.", 0), 0u);
    const Format plain = FormatOf(dialog.RichEdit1, "Plain");
    EXPECT_FALSE(plain.effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE));
    EXPECT_TRUE(FormatOf(dialog.RichEdit1, "bold").effects & CFE_BOLD);
    EXPECT_FALSE(FormatOf(dialog.RichEdit1, "bold").effects & CFE_ITALIC);
    EXPECT_TRUE(FormatOf(dialog.RichEdit1, "italic").effects & CFE_ITALIC);
    EXPECT_TRUE(FormatOf(dialog.RichEdit1, "underlined").effects & CFE_UNDERLINE);
    const Format red = FormatOf(dialog.RichEdit1, "red");
    // With CFE_AUTOCOLOR set the colour field would mean nothing, so this has to be checked along
    // with it.
    EXPECT_FALSE(red.effects & CFE_AUTOCOLOR);
    EXPECT_EQ(red.colour, RGB(200, 0, 0));
}

TEST_F(WindowsReleaseDialogTest, PlainTextStaysPlainAfterAnRtfThatEndsInBold) {
    ASSERT_TRUE(windowSystem);
    TFormMainScreen dialog;
    // Neither \b0 nor a closing brace follows, so bold is still on when the text ends.
    dialog.Presenter().ShowDescription(std::string(R"({\rtf1\ansi \b All bold)"));
    // The braces and \b look like RTF, but the text does not begin as an RTF document, so they
    // have to appear as written.
    dialog.Presenter().ShowDescription(std::string("First line\r\nSecond {\\b line}\r\n"));
    // The box keeps each \r\n as one \r.
    EXPECT_EQ(RichTextOf(dialog.RichEdit1), "First line\rSecond {\\b line}\r");
    // The closing brace makes "line}" match in the second line, since the first line holds a plain
    // "line".
    for (const char* word : {"First", "Second", "line}"}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(FormatOf(dialog.RichEdit1, word).effects & (CFE_BOLD | CFE_ITALIC));
    }
    // No body leaves the box as it was.
    dialog.Presenter().ShowDescription(std::nullopt);
    EXPECT_EQ(RichTextOf(dialog.RichEdit1), "First line\rSecond {\\b line}\r");
}

}  // namespace
