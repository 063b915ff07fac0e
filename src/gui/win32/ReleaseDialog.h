// Unit main, native: the "Release available" dialog, the program's main window when a newer
// release is on offer, drawn with the system's controls. What it shows when and what its
// buttons do are its presenter's; the work itself is the upgrade session's.
//
// Main thread only. Construction blocks while the description is fetched (up to the fetch
// time limit); the main thread keeps serving queued calls and painting meanwhile.
#pragma once

#include <memory>
#include <string>

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "presenters/ReleaseDialogPresenter.h"

class TWin32ProgressWindows;

// The dialog draws what its presenter says and passes its clicks on; its progress windows
// show each step.
class TFormMainScreen : public NativeWindow, private IReleaseDialogDrawing {
  public:
    // Builds the window, hidden, and runs FormCreate. Reads UpdaterState.
    TFormMainScreen();
    ~TFormMainScreen() override;

    HWND RichEdit1 = nullptr;
    HWND BitBtnUpdate = nullptr;
    HWND BitBtnLater = nullptr;
    HWND Label3 = nullptr;
    HWND Label4 = nullptr;
    HWND Label_Release_Version = nullptr;
    std::unique_ptr<FramedPanel> Panel1;
    HWND Label1 = nullptr;
    HWND Label_Application_Name = nullptr;
    HWND Label2 = nullptr;
    HWND Label_Current_Version = nullptr;
    HWND Label5 = nullptr;
    HWND Label_Release_Date = nullptr;
    HWND BitBtnStart = nullptr;
    HWND Label6 = nullptr;
    HWND LabelSizeValue = nullptr;
    HWND AnimateUpdateInProgress = nullptr;

    // Shows the dialog and makes it the active window.
    void Show();
    // Closes the dialog as its close box does.
    void Close();
    // True once the dialog has closed and its window is gone.
    bool Closed() const { return Handle() == nullptr; }

    // What the dialog does: its handlers, the upgrade session behind it and, as the upgrade
    // procedure's view, what a procedure of one's own changes on it.
    ReleaseDialogPresenter& Presenter() { return *Presenter_; }
    const IUpgradeSession& Session() const { return Presenter_->Session(); }
    IUpgradeView& View() { return *Presenter_; }

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void BuildWindow();
    // Made first, in the order Tab visits them.
    void BuildDescriptionBoxAndButtons();
    void BuildReleaseLabels();
    void BuildHeaderPanel();
    HWND ButtonOf(ReleaseDialogButton button) const;
    // The buttons' clicks, Enter (IDOK) and Esc (IDCANCEL) to the presenter.
    void Command(int id);

    void DrawOffer(const TReleaseOffer& offer) override;
    void DrawDescription(const std::string& body) override;
    void DrawStatus(const std::string& text) override;
    void DrawButton(ReleaseDialogButton button, bool shown, bool enabled, bool isDefault) override;
    void DrawAnimation(bool running) override;
    void DrawSize(const std::string& size) override;
    void DrawBusy(bool busy) override;
    void DrawEnabled(bool enabled) override;
    void CloseWindow() override;

    FontHandle dialogFont_;
    FontHandle captionFont_;
    FontHandle underlinedFont_;
    FontHandle buttonFont_;
    FontHandle descriptionFont_;
    FontHandle statusFont_;
    HICON okGlyph_ = MakeGlyph(Glyph::Ok);
    HICON cancelGlyph_ = MakeGlyph(Glyph::Cancel);
    bool busy_ = false;
    std::unique_ptr<TWin32ProgressWindows> ProgressWindows;
    std::unique_ptr<ReleaseDialogPresenter> Presenter_;
};
