/*
 * Opens the download and archive windows over one common owner and returns them through the
 * interfaces that IProgressWindows declares.
 */
#include "gui/ProgressWindows.h"

#include "gui/ArchiveProgressWindow.h"
#include "gui/DownloadWindow.h"

std::unique_ptr<IDownloadWindow> TQtProgressWindows::OpenDownloadWindow(
    std::function<void()> cancel) {
    return MakeDownloadWindow(owner_, std::move(cancel));
}

std::unique_ptr<IArchiveWindow> TQtProgressWindows::OpenArchiveWindow(ArchiveJobKind kind) {
    return MakeArchiveProgressWindow(owner_, kind);
}
