// The progress windows of an upgrade, native: a download window per release file, the
// archive progress window per backup or installation, each modal over the release dialog.
//
// Main thread only; each call blocks in the window's modal loop until the work has ended.
#pragma once

#include "gui/win32/NativeWindow.h"
#include "upgrade/ProgressWindows.h"

class TWin32ProgressWindows : public IProgressWindows {
  public:
    // `owner` is the window they are modal over; its handle is read at each call.
    explicit TWin32ProgressWindows(const NativeWindow& owner) : owner_(owner) {}

    StepOutcome ShowDownload(ReleaseFileDownload& download) override;
    StepOutcome ShowArchiveJob(ArchiveJobKind kind, const ArchiveJob& job) override;

  private:
    const NativeWindow& owner_;
};
