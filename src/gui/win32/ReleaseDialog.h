// Unit main, native: the "Release available" dialog, the program's main window when a newer
// release is on offer. It shows the release and its description, offers the upgrade or the
// installed application, and shows the upgrade's progress; the work itself is the upgrade
// session's.
//
// Main thread only. Construction blocks while the description is fetched (up to the fetch
// time limit); the main thread keeps serving queued calls and painting meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "upgrade/UpgradeSession.h"

class TWin32ProgressWindows;

class TFormMainScreen : public NativeWindow, private IUpgradeView {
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

    // Shows the dialog and makes it the active window.
    void Show();
    // Closes the dialog as its close box does.
    void Close();
    // True once the dialog has closed and its window is gone.
    bool Closed() const { return Handle() == nullptr; }

    // The upgrade session behind the dialog: the procedure and the action list it holds.
    const TUpgradeSession& Session() const { return *Session_; }
    // What the upgrade procedure changes on the dialog, for a procedure of one's own.
    IUpgradeView& View() { return *this; }

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void BuildControls();
    // Enter: the shown one of "Update now" and "Launch Application"; Esc: "Later...".
    void Command(int id);

    // What the upgrade procedure changes on the dialog.
    void BeginUpgrade() override;
    void ShowStatus(const std::string& text) override;
    void SetDialogEnabled(bool enabled) override;
    void ShowDownloadSize(const std::string& size) override;
    void EndUpgrade(TUpgradeEnd end) override;
    void CloseUpgrade() override;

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
    std::unique_ptr<TUpgradeSession> Session_;
};
