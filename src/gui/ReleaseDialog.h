// Unit main: the "Release available" dialog, the program's main window when a newer release
// is on offer. It shows the release, fetches its description from the update server while
// it is created, offers the upgrade or the installed application, and removes what an
// upgrade left behind when it closes. It also holds what the upgrade steps share.
//
// Main thread only. Construction blocks while the description is fetched (up to the fetch
// time limit); the main thread keeps serving queued calls and painting meanwhile.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AviPlayer;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class TGetInternetData;
struct TUpdaterState;

// The address of request 2: the description of the release, for this application and its
// installed version; the values go in as they are.
std::string DescriptionRequestUrl(const TUpdaterState& state);

class TFormMainScreen : public QDialog {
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

    // Lists of the last action list; empty before the first one is parsed.
    std::vector<std::string> SavePaths;
    std::vector<std::string> FilesToDelete;
    std::vector<std::string> FoldersToDelete;
    std::vector<std::string> ReleaseFiles;
    bool CheckShortcuts = false;
    bool ReplaceUpdater = false;
    // The fetch of this dialog's requests; only while it is created or an upgrade runs.
    std::unique_ptr<TGetInternetData> Fetcher;
    bool ActionListLoaded = false;
    // Result of the last download or archive step: 1 done, 2 aborted by the user, 3 failed.
    int32_t StepResult = 0;
    std::string StepError;

    void FormCreate();
    // Sends request 2 through Fetcher and returns once ShowDescription has run.
    void LoadDescription();
    // Request 2's completion handler: shows the body as RTF or as plain text; no body leaves
    // the box as it is.
    void ShowDescription(TGetInternetData& sender, const std::optional<std::string>& body);

    void BitBtnUpdateClick();
    void BitBtnLaterClick();
    void BitBtnStartClick();
    // Runs on every close, whatever caused it; never cancels it.
    void FormClose();
    // Deletes the downloaded release files and the action list, and closes the start-up
    // internet session.
    void RemoveTemporaryFiles();
    // Replaces the updater's own files after it has ended, when the action list asks for it.
    void StartSelfReplacement();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc answers as the cancel button does, when that button can be clicked.
    void reject() override;
    // Makes "Launch Application" the default button while it is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
};

// The release dialog, created by the start-up sequence in its release branch; null otherwise.
extern TFormMainScreen* FormMainScreen;
