// The progress windows of an upgrade on this platform: a download window per release file,
// the archive progress window per backup or installation, each modal over the release dialog.
//
// Main thread only.
#pragma once

#include "upgrade/ProgressWindows.h"

class QWidget;

class TQtProgressWindows : public IProgressWindows {
  public:
    explicit TQtProgressWindows(QWidget* owner) : owner_(owner) {}

    std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()> cancel) override;
    std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind kind) override;

  private:
    QWidget* const owner_;
};
