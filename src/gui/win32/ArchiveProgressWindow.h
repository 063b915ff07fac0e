// Unit zipProgressForm, native: the archive progress window of the backup (with Cancel) and
// of the installation (without): the item being processed and the progress of its archive
// operation. It draws what its presenter says and passes Cancel, Esc, the close box and its
// close timer on to it; the archive step runs its job and reports to the presenter.
//
// Main thread only. Shown modally from its opening until the presenter closes it.
#pragma once

#include "gui/win32/Controls.h"
#include "gui/win32/NativeWindow.h"
#include "presenters/ArchiveProgressWindowPresenter.h"

class TFormZipProgress : public NativeWindow, public IArchiveProgressWindowDrawing {
  public:
    // Builds the window, hidden, owned by `owner`.
    TFormZipProgress(HWND owner, ArchiveProgressWindowPresenter& presenter);
    ~TFormZipProgress() override;

    HWND LabelFilename = nullptr;
    HWND Gauge1 = nullptr;
    HWND BitBtnCancel = nullptr;

    // IArchiveProgressWindowDrawing. Without Cancel the window is cut to an outer height of
    // 81 pixels, above the button row.
    void Arrange(const std::string& caption, bool withCancel) override;
    void ShowModal() override;
    void ShowItem(const std::string& item) override;
    void ShowGauge(int percent) override;
    void EnableCancel(bool enabled) override;
    void ProcessPendingEvents() override;
    void StartCloseTimer(std::chrono::milliseconds delay) override;
    void StopCloseTimer() override;
    void RunModalLoop() override;
    void Close(bool byTimer) override;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    // Gives the owner back its input, once.
    void ReleaseOwner();

    HWND owner_;
    ArchiveProgressWindowPresenter& presenter_;
    FontHandle font_;
    HICON cancelGlyph_ = MakeGlyph(Glyph::Cancel);
    bool ownerDisabled_ = false;
    bool closed_ = false;
};

// An archive progress window over `owner` for a job of `kind`, shown.
std::unique_ptr<ArchiveProgressWindowPresenter> MakeArchiveProgressWindow(HWND owner,
                                                                          ArchiveJobKind kind);
