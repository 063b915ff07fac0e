// Unit main: the "Release available" dialog, the program's main window when a newer release
// is on offer, drawn with Qt Widgets. What it shows when and what its buttons do are its
// presenter's; the work itself is the upgrade session's.
//
// Main thread only. Construction blocks while the description is fetched (up to the fetch
// time limit); the main thread keeps serving queued calls and painting meanwhile.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "presenters/ReleaseDialogPresenter.h"

class AviPlayer;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class TQtProgressWindows;

// The dialog draws what its presenter says and passes its clicks on; its progress windows
// show each step.
class TFormMainScreen : public QDialog, private IReleaseDialogDrawing {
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

    // What the dialog does: its handlers, the upgrade session behind it and, as the upgrade
    // procedure's view, what a procedure of one's own changes on it.
    ReleaseDialogPresenter& Presenter() { return *Presenter_; }
    const IUpgradeSession& Session() const { return Presenter_->Session(); }
    IUpgradeView& View() { return *Presenter_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc goes to the presenter, which answers as "Later..." does when it can be clicked.
    void reject() override;

  private:
    void BuildWindow();
    void BuildHeaderPanel();
    void BuildReleaseLabels();
    void BuildDescriptionBox();
    void BuildButtons();
    void BuildAnimation();
    QPushButton* ButtonOf(ReleaseDialogButton button) const;

    void DrawOffer(const TReleaseOffer& offer) override;
    void DrawDescription(const std::string& body) override;
    void DrawStatus(const std::string& text) override;
    void DrawButton(ReleaseDialogButton button, bool shown, bool enabled, bool isDefault) override;
    void DrawAnimation(bool running) override;
    void DrawSize(const std::string& size) override;
    void DrawBusy(bool busy) override;
    void DrawEnabled(bool enabled) override;
    void CloseWindow() override;

    std::unique_ptr<TQtProgressWindows> ProgressWindows;
    std::unique_ptr<ReleaseDialogPresenter> Presenter_;
};
