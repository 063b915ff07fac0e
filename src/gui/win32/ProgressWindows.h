// The progress windows of an upgrade, native: a download window per release file, the
// archive progress window per backup or installation, each modal over the release dialog.
//
// Main thread only.
#pragma once

#include "gui/win32/NativeWindow.h"
#include "upgrade/ProgressWindows.h"

class TWin32ProgressWindows : public IProgressWindows {
  public:
    // `owner` is the window they are modal over; its handle is read at each call.
    explicit TWin32ProgressWindows(const NativeWindow& owner) : owner_(owner) {}

    std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()> cancel) override;
    std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind kind) override;

  private:
    const NativeWindow& owner_;
};
