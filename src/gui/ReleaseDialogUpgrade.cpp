// Unit main, continued: how the release dialog carries out the upgrade procedure's steps
// with its windows, and what the procedure changes on the dialog.
#include <QApplication>
#include <QFontDatabase>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>

#include "core/Folders.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "gui/ArchiveProgressWindow.h"
#include "gui/DownloadRelease.h"
#include "gui/ReleaseDialog.h"
#include "platform/CodePage.h"
#include "platform/qt/AviPlayer.h"
#include "server/GetInternetData.h"
#include "server/InternetSession.h"
#include "transfer/CurrentVersionBackup.h"
#include "transfer/ReleaseInstallation.h"
#include "transfer/StagingFolder.h"
#include "upgrade/ActionList.h"
#include "upgrade/ObsoleteFiles.h"
#include "upgrade/Shortcuts.h"
#include "upgrade/UpgradeLog.h"

// Runs the whole upgrade inside the click: Run returns only when the procedure is over, and the
// guard below then cleans up. Locals go in reverse order, so the log is destroyed first, then the
// fetch object, and the session it was built on is closed last.
void TFormMainScreen::BitBtnUpdateClick() {
    const std::shared_ptr<HttpSession> session = OpenInternetSession();
    // Kept in a member because RequestActionList uses it without a null check. That method may
    // therefore run only between this line and the end of this handler.
    Fetcher = std::make_unique<TGetInternetData>(session, UpdaterState.ConnectTimeout);
    // The fetch object and the session go when the procedure ends, however it ends.
    struct Release {
        TFormMainScreen& dialog;
        // A reference is enough, since the session is declared before the guard and so outlives
        // it.
        const std::shared_ptr<HttpSession>& session;
        ~Release() {
            dialog.Fetcher.reset();
            // A null session is skipped here, so the guard works even when no session was
            // obtained.
            if (session) session->Close();
        }
    } release{*this, session};

    // The log lies beside the program. No separator is added between ExeDir and the file name. The
    // heading reads like "App 1.0 -> 1.1, update server X".
    TUpgradeLog log(UpdaterState.ExeDir + ExeFileNameWithExtension(".log"),
                    UpdaterState.AppName + " " + UpdaterState.InstalledVersion + " -> " +
                        UpdaterState.ReleaseVersion + ", update server " +
                        UpdaterState.ActiveServer);
    // The dialog is passed twice because it fills two roles for the procedure: it carries out the
    // steps and it shows their progress.
    TUpgradeProcedure(*this, *this, &log).Run();
}

// Turns the fetch into a blocking call: it starts the request, waits for the worker and then
// judges the result by ActionListLoaded alone. ReadActionList must have run by the time WaitFor
// returns. No value comes back when the fetch gave no body or the body could not be stored.
std::optional<TActionList> TFormMainScreen::RequestActionList() {
    // Update can be clicked again after an aborted upgrade, so without this reset the list of the
    // earlier attempt would pass for a new one.
    ActionListLoaded = false;
    // Set before Fetch, so that a request which ends quickly still finds its handler.
    Fetcher->OnDone = [this](TGetInternetData& sender, const std::optional<std::string>& body) {
        ReadActionList(sender, body);
    };
    Fetcher->Fetch(ActionListRequestUrl(UpdaterState.ActiveServer, UpdaterState.LinkForUpdate,
                                        UpdaterState.AppName, UpdaterState.InstalledVersion));
    Fetcher->Worker()->WaitFor();
    if (!ActionListLoaded) return std::nullopt;
    // Puts together again what ReadActionList spread over UpdaterState and the dialog's members.
    // These are copies, so the members keep their values after the return.
    TActionList list;
    list.DownloadServer1 = UpdaterState.DownloadServer1;
    list.DownloadServer2 = UpdaterState.DownloadServer2;
    list.DownloadDir = UpdaterState.DownloadDir;
    list.DownloadRetries = UpdaterState.DownloadRetries;
    list.ReleaseFiles = ReleaseFiles;
    list.SavePaths = SavePaths;
    list.FilesToDelete = FilesToDelete;
    list.FoldersToDelete = FoldersToDelete;
    list.ReplaceUpdater = ReplaceUpdater;
    list.CheckShortcuts = CheckShortcuts;
    return list;
}

// Runs as the fetch's completion handler. Either early return leaves ActionListLoaded false, which
// RequestActionList reports as no list.
void TFormMainScreen::ReadActionList(TGetInternetData& sender,
                                     const std::optional<std::string>& body) {
    if (!body) return;
    const bool stored = StoreActionList(UpdaterState.ExeDir, *body);
    // The body is not used after this point; the list is read back from the stored file, so what
    // is carried out is what was kept on disk.
    sender.FreeResult();
    if (!stored) return;  // a list that cannot be kept counts as not obtained

    TActionList list = ReadActionListFile(UpdaterState.ExeDir + kActionListFileName);
    // The download settings go to the shared UpdaterState, while the file lists and the two flags
    // stay in the dialog.
    UpdaterState.DownloadServer1 = list.DownloadServer1;
    UpdaterState.DownloadServer2 = list.DownloadServer2;
    UpdaterState.DownloadDir = list.DownloadDir;
    UpdaterState.DownloadRetries = list.DownloadRetries;
    ReleaseFiles = std::move(list.ReleaseFiles);
    SavePaths = std::move(list.SavePaths);
    FilesToDelete = std::move(list.FilesToDelete);
    FoldersToDelete = std::move(list.FoldersToDelete);
    ReplaceUpdater = list.ReplaceUpdater;
    CheckShortcuts = list.CheckShortcuts;
    // Set last, so the flag is true only when all the fields above hold the new list.
    ActionListLoaded = true;
}

// The leading :: picks the free function; inside the class the plain name would find this method
// and hide it.
rw::transfer::StepOutcome TFormMainScreen::DownloadRelease(const std::string& server,
                                                           const TActionList& list) {
    return ::DownloadRelease(this, server, list);
}

// Packs the files matching the masks while a progress window is shown, and hands the job's outcome
// back to the procedure.
rw::transfer::StepOutcome TFormMainScreen::SaveCurrentVersion(
    const std::vector<std::string>& masks) {
    const rw::transfer::BackupPlace place{UpdaterState.ExeDir, TempFolder(), UpdaterState.AppName,
                                          StagingFolder(UpdaterState.ExeDir)};
    // The job captures masks and place by reference, so it must be finished when
    // RunArchiveJobWindow returns.
    return RunArchiveJobWindow(this, true, " Save in progress...",
                               [&](rw::transfer::ArchiveJobMonitor& monitor) {
                                   return rw::transfer::SaveCurrentVersion(masks, place, monitor);
                               });
}

// Takes only the release files from the list. The staging folder is worked out from ExeDir just as
// in SaveCurrentVersion, so both steps mean the same folder.
rw::transfer::StepOutcome TFormMainScreen::InstallRelease(const TActionList& list) {
    const rw::transfer::InstallPlace place{UpdaterState.ExeDir, StagingFolder(UpdaterState.ExeDir),
                                           UpdaterState.ReleasePublicKey};
    return RunArchiveJobWindow(
        this, false, " Install in progress...", [&](rw::transfer::ArchiveJobMonitor& monitor) {
            return rw::transfer::InstallRelease(list.ReleaseFiles, place, monitor);
        });
}

void TFormMainScreen::RemoveObsoleteFiles(const std::vector<std::string>& entries) {
    ::RemoveObsoleteFiles(UpdaterState.ExeDir, entries);
}

// DeleteFolder is handed over as the function that does the removing, so the free function decides
// only which folders go.
void TFormMainScreen::RemoveObsoleteFolders(const std::vector<std::string>& entries) {
    ::RemoveObsoleteFolders(UpdaterState.ExeDir, entries, DeleteFolder);
}

// Here and in the two methods below, leaving out the :: would make the method call itself without
// end.
int TFormMainScreen::UpdateShortcuts() { return ::UpdateShortcuts(); }

bool TFormMainScreen::SaveReleaseVersion() { return ::SaveReleaseVersion(); }

void TFormMainScreen::ReadSettings() { ::ReadSettings(); }

// Puts the dialog into its working state. CloseUpgrade must follow once for each call, because Qt
// stacks override cursors and each restore takes off only one.
void TFormMainScreen::BeginUpgrade() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // With both buttons disabled, a click handled while a step waits cannot start a second
    // procedure.
    BitBtnUpdate->setEnabled(false);
    BitBtnLater->setEnabled(false);
    AnimateUpdateInProgress->show();
    AnimateUpdateInProgress->SetRepetitions(0);
    AnimateUpdateInProgress->SetActive(true);
    // Paints at once instead of at the next pass of the event loop, which a running step may hold
    // up.
    AnimateUpdateInProgress->repaint();
    RichEdit1->clear();
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setCurrentCharFormat(QTextCharFormat());  // nothing of the description's colours
    // Fixed pitch, so the outcomes of the status lines stand one under the other.
    RichEdit1->setCurrentFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // setCurrentFont changes the format at the cursor, which setPlainText goes on using; setFont
    // changes the default of the box itself.
    RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// Replaces the whole text each time, so the caller passes all the lines so far and not just the
// newest. The text is converted first because fromStdString reads its bytes as UTF-8.
void TFormMainScreen::ShowStatus(const std::string& text) {
    RichEdit1->setPlainText(QString::fromStdString(TextBodyToUtf8(text)));
    RichEdit1->repaint();
}

// Qt remembers which children were disabled on their own, so enabling the dialog again does not
// revive the buttons BeginUpgrade disabled.
void TFormMainScreen::SetDialogEnabled(bool enabled) { setEnabled(enabled); }

// Sets the buttons according to how the procedure ended. The busy cursor is left alone, as
// CloseUpgrade takes it off.
void TFormMainScreen::EndUpgrade(TUpgradeEnd end) {
    if (end != TUpgradeEnd::InstallFailed) {
        AnimateUpdateInProgress->SetActive(false);
        AnimateUpdateInProgress->hide();
    }
    switch (end) {
        case TUpgradeEnd::Aborted:
            // An aborted upgrade may be tried again or put off, so both choices return.
            BitBtnUpdate->setEnabled(true);
            BitBtnLater->setEnabled(true);
            break;
        case TUpgradeEnd::Finished:
            BitBtnUpdate->hide();
            BitBtnLater->hide();
            BitBtnStart->show();
            break;
        case TUpgradeEnd::InstallFailed:
        // Neither failure touches the buttons, so Update and Later stay disabled as BeginUpgrade
        // left them.
        case TUpgradeEnd::WriteBackFailed:
            break;
    }
}

// Undoes the dialog-wide part of the working state: input to the window and one level of override
// cursor. The buttons keep what EndUpgrade gave them.
void TFormMainScreen::CloseUpgrade() {
    setEnabled(true);
    QApplication::restoreOverrideCursor();
}
