// Unit zipProgressForm: the archive progress window of the backup (with Cancel) and of the
// installation (without): the item being processed and the progress of its archive operation.
// It draws what its presenter says and passes Cancel, Esc, the close box and its close timer
// on to it; the archive step runs its job and reports to the presenter.
//
// Main thread only. Shown modally from its opening until the presenter closes it.
#pragma once

#include <QDialog>

#include "presenters/ArchiveProgressWindowPresenter.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TFormZipProgress : public QDialog, public IArchiveProgressWindowDrawing {
    Q_OBJECT
  public:
    TFormZipProgress(QWidget* owner, ArchiveProgressWindowPresenter& presenter);

    QLabel* LabelFilename;
    QProgressBar* Gauge1;
    QPushButton* BitBtnCancel;
    QTimer* TimerClose;

    ArchiveProgressWindowPresenter& Presenter() { return presenter_; }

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
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    ArchiveProgressWindowPresenter& presenter_;
    bool compact_ = false;
};

// An archive progress window over `owner` for a job of `kind`, shown.
std::unique_ptr<ArchiveProgressWindowPresenter> MakeArchiveProgressWindow(QWidget* owner,
                                                                          ArchiveJobKind kind);
