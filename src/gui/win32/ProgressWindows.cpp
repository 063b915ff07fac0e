#include "gui/win32/ProgressWindows.h"

#include "gui/win32/ArchiveProgressWindow.h"
#include "gui/win32/DownloadWindow.h"

StepOutcome TWin32ProgressWindows::ShowDownload(ReleaseFileDownload& download) {
    return ShowDownloadWindow(owner_.Handle(), download);
}

StepOutcome TWin32ProgressWindows::ShowArchiveJob(ArchiveJobKind kind, const ArchiveJob& job) {
    return ShowArchiveJobWindow(owner_.Handle(), kind, job);
}
