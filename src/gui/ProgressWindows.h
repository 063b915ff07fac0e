// The progress windows of an upgrade on this platform: a download window per release file,
// the archive progress window per backup or installation, each modal over the release dialog.
//
// Main thread only; each call blocks in the window's modal loop until the work has ended.
#pragma once

#include "upgrade/ProgressWindows.h"

class QWidget;

class TQtProgressWindows : public IProgressWindows {
  public:
    explicit TQtProgressWindows(QWidget* owner) : owner_(owner) {}

    StepOutcome ShowDownload(ReleaseFileDownload& download) override;
    StepOutcome ShowArchiveJob(ArchiveJobKind kind, const ArchiveJob& job) override;

  private:
    QWidget* const owner_;
};
