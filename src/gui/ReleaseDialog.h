// Unit main: the "Release available" dialog, the program's main window when a newer release
// is on offer. It shows the release and its description, offers the upgrade or the installed
// application, and shows the upgrade's progress; the work itself is the upgrade session's.
//
// Main thread only. Construction blocks while the description is fetched (up to the fetch
// time limit); the main thread keeps serving queued calls and painting meanwhile.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

#include "upgrade/UpgradeSession.h"

class AviPlayer;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class TQtProgressWindows;

// The dialog shows the upgrade procedure's state; its progress windows show each step.
class TFormMainScreen : public QDialog, private IUpgradeView {
    Q_OBJECT
  public:
    // Builds the window and runs FormCreate. Reads UpdaterState.
    explicit TFormMainScreen(QWidget* owner = nullptr);
    ~TFormMainScreen() override;

    QTextEdit* RichEdit1;
    QPushButton* BitBtnUpdate;
    QPushButton* BitBtnLater;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label_Release_Version;
    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label_Application_Name;
    QLabel* Label2;
    QLabel* Label_Current_Version;
    QLabel* Label5;
    QLabel* Label_Release_Date;
    QPushButton* BitBtnStart;
    QLabel* Label6;
    QLabel* LabelSizeValue;
    AviPlayer* AnimateUpdateInProgress;

    void FormCreate();
    // Fetches the description and shows it.
    void LoadDescription();
    // Shows the body as RTF or as plain text; no body leaves the box as it is.
    void ShowDescription(const std::optional<std::string>& body);

    // "Update now": the upgrade procedure.
    void BitBtnUpdateClick();
    void BitBtnLaterClick();
    void BitBtnStartClick();
    // Runs on every close, whatever caused it; never cancels it.
    void FormClose();
    // Deletes what an upgrade left in the installation folder and closes the start-up
    // internet session.
    void RemoveTemporaryFiles();

    // The upgrade session behind the dialog: the procedure and the action list it holds.
    const TUpgradeSession& Session() const { return *Session_; }
    // What the upgrade procedure changes on the dialog, for a procedure of one's own.
    IUpgradeView& View() { return *this; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc answers as the cancel button does, when that button can be clicked.
    void reject() override;
    // Makes "Launch Application" the default button while it is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();

    // What the upgrade procedure changes on the dialog.
    void BeginUpgrade() override;
    void ShowStatus(const std::string& text) override;
    void SetDialogEnabled(bool enabled) override;
    void ShowDownloadSize(const std::string& size) override;
    void EndUpgrade(TUpgradeEnd end) override;
    void CloseUpgrade() override;

    std::unique_ptr<TQtProgressWindows> ProgressWindows;
    std::unique_ptr<TUpgradeSession> Session_;
};

// The release dialog, created by the start-up sequence in its release branch; null otherwise.
extern TFormMainScreen* FormMainScreen;
