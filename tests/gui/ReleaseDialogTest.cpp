/*
 * Opens the real release dialog against a test web server and checks its contents, its layout,
 * what each answer starts or removes, and what a failed upgrade leaves on screen. State passes
 * through the global UpdaterState: a test sets the server's description, fills the state and
 * adjusts single fields before it builds TFormMainScreen, because the dialog reads them and asks
 * for the description while it is constructed. A launch shows up as a record left by a recorder
 * program in the installation folder. One test runs the upgrade procedure with scripted steps
 * instead of real ones.
 */
#include "gui/ReleaseDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextEdit>

#include <filesystem>
#include <fstream>

#include "ReleaseDialogFixture.h"
#include "TestFiles.h"
#include "TextBoxFormat.h"
#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/HttpSession.h"
#include "platform/qt/AviPlayer.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeProcedure.h"

namespace fs = std::filesystem;

namespace {

class ReleaseDialogTest : public ReleaseDialogFixture {};

// The next widget that Tab can reach, hidden ones included.
QWidget* NextTabStop(QWidget* widget) {
    // Qt keeps the focus chain as a ring, so meeting the starting widget again ends the search.
    // The bit test also accepts StrongFocus and WheelFocus, which contain TabFocus, and passes
    // over ClickFocus.
    for (QWidget* next = widget->nextInFocusChain(); next != widget;
         next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus) return next;
    // Reached when no other widget in the ring takes Tab.
    return widget;
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// caller goes on. The parent folder has to exist already: a failed open is not reported.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST_F(ReleaseDialogTest, ShowsTheReleaseAndItsRtfDescription) {
    // In RTF one space after a control word belongs to that word. Of the two spaces after `\b0`
    // one is therefore text, which gives "crashes on start.", and `\par` becomes the line break.
    SetDescription(
        "Rtf",
        R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}Fixes \b crashes\b0  on start.\par Second paragraph.})");
    FillState("Rtf");
    TFormMainScreen dialog;

    EXPECT_EQ(dialog.Label_Application_Name->text(), "Rtf");
    EXPECT_EQ(dialog.Label_Current_Version->text(), "1.0");
    EXPECT_EQ(dialog.Label_Release_Version->text(), "2.0");
    EXPECT_EQ(dialog.Label_Release_Date->text(), "03/01/2008");
    EXPECT_EQ(dialog.RichEdit1->toPlainText(), "Fixes crashes on start.\nSecond paragraph.");
    EXPECT_EQ(FormatAt(*dialog.RichEdit1, "crashes").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(*dialog.RichEdit1, "Fixes").fontWeight(), QFont::Normal);
    // Building the dialog shows the release but must leave the procedure without an action list.
    EXPECT_FALSE(dialog.Session().Procedure().ActionList());

    const auto requests = nginx.RequestLines(1);
    // Asserted, not just expected, because the next line indexes the vector.
    ASSERT_EQ(requests.size(), 1u);
    // The query carries the installed version, 1.0, and not the 2.0 on offer.
    EXPECT_EQ(requests[0], "GET /update.php?request=2&appli_name=Rtf&appli_version=1.0 HTTP/1.1");
}

TEST_F(ReleaseDialogTest, PlainDescriptionShowsItsLines) {
    SetDescription("Plain", "First line\r\nSecond <b>line</b>\r\n");
    FillState("Plain");
    TFormMainScreen dialog;
    // The text has two line breaks but must give two blocks, so the closing one does not open an
    // empty third line. The tags stay as typed characters.
    EXPECT_EQ(dialog.RichEdit1->document()->blockCount(), 2);
    EXPECT_EQ(dialog.RichEdit1->toPlainText(), "First line\nSecond <b>line</b>");
}

// Covers three causes of an empty box: a description that is empty, one the server does not have,
// and a server that cannot be reached. In each case the dialog must still open.
TEST_F(ReleaseDialogTest, NoDescriptionLeavesTheBoxEmpty) {
    SetDescription("Empty", "");
    for (const char* name : {"Empty", "Missing"}) {
        SCOPED_TRACE(name);
        FillState(name);
        TFormMainScreen dialog;
        EXPECT_TRUE(dialog.RichEdit1->toPlainText().isEmpty());
        EXPECT_TRUE(dialog.BitBtnUpdate->isEnabled());
    }
    // The log says why the description did not come.
    const std::string logged = ReadFile(InstallDir() + ExeFileNameWithExtension(".log"));
    // The 404 comes from the "Missing" round, for which no description was set.
    EXPECT_NE(logged.find("   - Description: HTTP status 404\n"), std::string::npos) << logged;
    FillState("Unreachable");
    // Changed after FillState and before the dialog is built, since the request goes out during
    // construction.
    UpdaterState.ActiveServer = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    TFormMainScreen dialog;
    EXPECT_TRUE(dialog.RichEdit1->toPlainText().isEmpty());
}

TEST_F(ReleaseDialogTest, ValuesFromTheServerAreNeverReadAsMarkup) {
    FillState("Markup");
    UpdaterState.ReleaseDate = "<b>soon</b>";
    TFormMainScreen dialog;
    // QLabel::text() returns the raw string in every text format, so the comparison below would
    // pass even if the tags were rendered. This check is the one that tells the two apart.
    EXPECT_EQ(dialog.Label_Release_Date->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.Label_Release_Date->text(), "<b>soon</b>");
}

TEST_F(ReleaseDialogTest, LaterStartsTheApplicationAndCloses) {
    FillState("Later");
    Touch(InstallDir() + "actionlist.ini");
    TFormMainScreen dialog;
    dialog.show();
    QTest::mouseClick(dialog.BitBtnLater, Qt::LeftButton);

    // The searched text ends with the line break, so a longer path that merely starts the same way
    // does not match.
    EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"), std::string::npos);
    EXPECT_FALSE(dialog.isVisible());
    // Declining the upgrade also clears away an action list left in the installation folder.
    EXPECT_FALSE(fs::exists(InstallDir() + "actionlist.ini"));
}

TEST_F(ReleaseDialogTest, EscapeAnswersLikeLater) {
    FillState("Escape");
    TFormMainScreen dialog;
    dialog.show();
    // Escape must not be treated like the close box: it starts the application, while closing the
    // window starts nothing.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(WaitForRecord().empty());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ReleaseDialogTest, EnterAnswersWithTheShownDefaultButton) {
    FillState("Enter");
    TFormMainScreen dialog;
    dialog.show();
    EXPECT_TRUE(dialog.BitBtnUpdate->isDefault());
    // As after a successful upgrade: "Launch Application" in place of the other two.
    dialog.View().EndUpgrade(TUpgradeEnd::Finished);
    // isVisible() is false for any child of a window that is not shown, so these checks depend on
    // the show() above.
    EXPECT_FALSE(dialog.BitBtnUpdate->isVisible() || dialog.BitBtnLater->isVisible());
    EXPECT_TRUE(dialog.BitBtnStart->isVisible());
    EXPECT_TRUE(dialog.BitBtnStart->isDefault());
    EXPECT_FALSE(dialog.BitBtnUpdate->isDefault());
    // The key goes to the dialog and not to a button, so the button that answers is the default
    // one.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"), std::string::npos);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ReleaseDialogTest, CloseBoxStartsNothingAndRemovesOnlyOurFiles) {
    FillState("Close");
    const std::string outside = (Root() / "outside.zip").string();
    fs::create_directories(InstallDir() + "sub");
    fs::create_directories(Root() / "elsewhere");
    // The link leads from the installation folder to a folder that holds victim.zip. A removal
    // that followed links would delete that file.
    fs::create_directory_symlink(Root() / "elsewhere", InstallDir() + "link");
    fs::create_directories(InstallDir() + ".renew-warden-staging/sub");
    for (const std::string& path :
         {outside, InstallDir() + ".renew-warden-staging/release.zip",
          InstallDir() + ".renew-warden-staging/sub/second.zip", InstallDir() + "release.zip",
          InstallDir() + "actionlist.ini", (Root() / "elsewhere" / "victim.zip").string()}) {
        Touch(path);
    }
    // The test keeps its own handle to the session, so it can still ask IsClosed() after the
    // dialog has set the one in UpdaterState to null.
    auto session = HttpSession::Open({});
    UpdaterState.InternetSession = session;

    TFormMainScreen dialog;
    dialog.show();
    dialog.close();

    EXPECT_FALSE(fs::exists(InstallDir() + ".renew-warden-staging"));
    EXPECT_FALSE(fs::exists(InstallDir() + "actionlist.ini"));
    EXPECT_TRUE(fs::exists(InstallDir() + "release.zip"));  // not ours: never staged
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(Root() / "elsewhere" / "victim.zip"));
    EXPECT_TRUE(fs::is_directory(InstallDir() + "sub"));
    EXPECT_TRUE(session->IsClosed());
    EXPECT_EQ(UpdaterState.InternetSession, nullptr);
    // That nothing was started can only be shown by waiting: the record gets kLateLaunchPatience
    // to appear and must still be empty.
    EXPECT_TRUE(WaitForRecord(kLateLaunchPatience).empty());
}

// Steps that get as far as the installation or the commit and fail there, as a transaction
// that was rolled back.
struct LateFailureSteps : IUpgradeSteps {
    // Each case sets these two before the run. Install and WriteReleaseVersion hand them back,
    // while the other steps that return an outcome succeed, so the run gets as far as the step
    // under test.
    StepOutcome install;
    StepOutcome commit;
    TActionListReply FetchActionList() override {
        TActionList list;
        list.DownloadServer1 = "http://dl1";
        list.ReleaseFiles = {"a.zip"};
        list.FilesToDelete = {"old.dll"};
        return {list, ""};
    }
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
    StepOutcome WriteReleaseVersion() override { return commit; }
    // The status box is later searched for the first text as an indented line, followed by the
    // start of the second in parentheses.
    TDownloadReport DownloadReport() const override {
        return {"full release, 12.0 MB",
                "delta from 1.0 passed over: an installed file differs from the release", ""};
    }
    void ReloadSettings() override {}
};

TEST_F(ReleaseDialogTest, ALateFailureShowsWhyAndLaterStartsTheInstalledVersion) {
    struct Case {
        const char* name;
        StepOutcome install, commit;
        std::string stepLine;
    };
    const std::string reason =
        "Cannot move lib/plugins/render.so into /opt/Sample App/lib/plugins: No space left on "
        "device. The installation was rolled back.";
    // Both failures are reported on the "Install release ..." line, since the commit has no line
    // of its own. The text after it tells them apart: "Error!" for the installation, the
    // configuration file message for the commit.
    const Case cases[] = {
        {"installation", StepOutcome::Failed(reason), StepOutcome::Done(),
         WithOutcome("Install release ...", "Error!")},
        {"commit", StepOutcome::Done(), StepOutcome::Failed(reason),
         WithOutcome("Install release ...",
                     "The system is not able to modify the configuration file!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second round could find the first round's record and pass although
        // nothing was started.
        std::filesystem::remove(RecordPath());
        FillState("Late");
        TFormMainScreen dialog;
        dialog.show();
        const std::string logPath = InstallDir() + "Renew_Warden.log";
        TUpgradeLog log(logPath, "Late 1.0 -> 2.0");
        LateFailureSteps steps;
        steps.install = c.install;
        steps.commit = c.commit;
        // Run returns when the procedure has ended, so the box already holds its final text on the
        // next line.
        TUpgradeProcedure(dialog.View(), &log).Run(steps);

        const std::string status = dialog.RichEdit1->toPlainText().toStdString();
        // The match is on the end of the text: after the failed step come the reason, as
        // ReasonLine lays it out, and the path of the log, with nothing behind them.
        EXPECT_TRUE(status.ends_with(c.stepLine + "\n" + ReasonLine(reason) + "\nSee " + logPath))
            << status;
        // What the download fetched stands under its line, within the box's width.
        EXPECT_NE(status.find(WithOutcome("Download release ...", "Done") +
                              "\n  full release, 12.0 MB\n  (delta from 1.0 passed over:"),
                  std::string::npos)
            << status;
        // A line of the box's width, the reason's or the download's, is not wrapped.
        const QTextDocument& document = *dialog.RichEdit1->document();
        for (QTextBlock block = document.begin(); block != document.end(); block = block.next()) {
            // Longer lines may wrap, so they are left out of the check.
            if (static_cast<std::size_t>(block.text().size()) > kStatusColumns) continue;
            EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
        }
        EXPECT_FALSE(dialog.AnimateUpdateInProgress->isVisible());
        // "Launch Application" belongs to a finished upgrade. After a failure the two original
        // buttons come back, so the user can try again or start the installed version.
        EXPECT_FALSE(dialog.BitBtnStart->isVisible());
        EXPECT_TRUE(dialog.BitBtnUpdate->isVisible() && dialog.BitBtnUpdate->isEnabled());
        // Asserted because the click below needs a button that is able to take it.
        ASSERT_TRUE(dialog.BitBtnLater->isVisible() && dialog.BitBtnLater->isEnabled());

        QTest::mouseClick(dialog.BitBtnLater, Qt::LeftButton);
        EXPECT_NE(WaitForRecord().find("arg=" + InstallDir() + "bin/recorder\n"),
                  std::string::npos);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(ReleaseDialogTest, WindowAndControlsAreLaidOutAsDesigned) {
    SetDescription("Layout", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue128;})"
                             R"(\pard\b\fs24 What is new in 2.0\b0\fs20\par\pard)"
                             R"(\bullet\tab Start-up takes \i half\i0  the time.\par)"
                             R"(\bullet\tab Reports print on \ul every\ulnone  printer.\par)"
                             R"({\cf1 Please close the application before you update.}\par})");
    FillState("Layout");
    TFormMainScreen dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Release available");
    EXPECT_EQ(dialog.size(), QSize(513, 381));
    // Equal minimum and maximum sizes keep the user from resizing the window, which the fixed
    // positions below rely on.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // The mask joins both bits, so the result is false only when neither button is present.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    // Geometry is x, y, width and height within the widget's parent. The numbers fit together:
    // RichEdit1 ends at 15 + 482 = 497, as BitBtnLater does at 419 + 78, and BitBtnStart is
    // centred, with 181 free on either side of its 151 in a width of 513. Moving one of them means
    // checking the others.
    struct Place {
        QWidget* widget;
        QRect geometry;
    };
    for (const Place& p :
         {Place{dialog.RichEdit1, {15, 116, 482, 222}},
          Place{dialog.BitBtnUpdate, {15, 348, 106, 25}},
          Place{dialog.BitBtnLater, {419, 348, 78, 25}},
          Place{dialog.BitBtnStart, {181, 348, 151, 25}}, Place{dialog.Panel1, {0, 0, 513, 70}},
          Place{dialog.Label_Application_Name, {139, 13, 250, 18}},
          Place{dialog.Label_Current_Version, {139, 34, 110, 18}},
          Place{dialog.Label_Release_Version, {141, 77, 110, 18}},
          Place{dialog.Label_Release_Date, {316, 77, 129, 18}},
          Place{dialog.AnimateUpdateInProgress, {445, 2, 66, 66}}}) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_EQ(p.widget->geometry(), p.geometry);
    }
    EXPECT_EQ(dialog.Label3->text(), "Description");
    EXPECT_TRUE(dialog.Label3->font().bold() && dialog.Label3->font().underline());
    EXPECT_TRUE(dialog.Label4->font().bold());
    // This gives the label's coordinates above their meaning: they count from the panel's corner,
    // which coincides with the window's as long as the panel sits at 0, 0.
    EXPECT_EQ(dialog.Label_Application_Name->parentWidget(), dialog.Panel1);
    EXPECT_TRUE(dialog.RichEdit1->isReadOnly());
    EXPECT_TRUE(dialog.BitBtnUpdate->isDefault());
    EXPECT_TRUE(dialog.BitBtnUpdate->font().bold());
    EXPECT_EQ(dialog.BitBtnLater->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(dialog.BitBtnUpdate->icon().isNull());
    EXPECT_FALSE(dialog.BitBtnLater->icon().isNull());

    for (QWidget* hidden :
         std::initializer_list<QWidget*>{dialog.BitBtnStart, dialog.Label6, dialog.LabelSizeValue,
                                         dialog.AnimateUpdateInProgress}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
    // The widget is 66 by 66, so a 64 by 64 frame leaves one pixel free on each side.
    EXPECT_EQ(dialog.AnimateUpdateInProgress->FrameSize(), QSize(64, 64));
    EXPECT_FALSE(dialog.AnimateUpdateInProgress->Active());

    // The four steps lead round the ring and back to RichEdit1, so no further widget takes Tab.
    // BitBtnStart counts although it is hidden at this point.
    EXPECT_EQ(NextTabStop(dialog.RichEdit1), dialog.BitBtnUpdate);
    EXPECT_EQ(NextTabStop(dialog.BitBtnUpdate), dialog.BitBtnLater);
    EXPECT_EQ(NextTabStop(dialog.BitBtnLater), dialog.BitBtnStart);
    EXPECT_EQ(NextTabStop(dialog.BitBtnStart), dialog.RichEdit1);
}

}  // namespace
