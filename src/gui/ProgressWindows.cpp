#include "gui/ProgressWindows.h"

#include "gui/ArchiveProgressWindow.h"
#include "gui/DownloadWindow.h"

StepOutcome TQtProgressWindows::ShowDownload(ReleaseFileDownload& download) {
    return ShowDownloadWindow(owner_, download);
}

StepOutcome TQtProgressWindows::ShowArchiveJob(ArchiveJobKind kind, const ArchiveJob& job) {
    return ShowArchiveJobWindow(owner_, kind, job);
}
