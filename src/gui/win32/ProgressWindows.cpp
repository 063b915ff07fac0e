/*
 * Forwards each request to the matching native factory, so the upgrade code gets its windows
 * through interfaces, without handling a window handle.
 */
#include "gui/win32/ProgressWindows.h"

#include "gui/win32/ArchiveProgressWindow.h"
#include "gui/win32/DownloadWindow.h"

std::unique_ptr<IDownloadWindow> TWin32ProgressWindows::OpenDownloadWindow(
    std::function<void()> cancel) {
    return MakeDownloadWindow(owner_.Handle(), std::move(cancel));
}

std::unique_ptr<IArchiveWindow> TWin32ProgressWindows::OpenArchiveWindow(ArchiveJobKind kind) {
    return MakeArchiveProgressWindow(owner_.Handle(), kind);
}
