#include "upgrade/ProgressWindows.h"

StepOutcome RunDownloadInWindow(ReleaseFileDownload& download, IProgressWindows& windows) {
    const std::unique_ptr<IDownloadWindow> window =
        windows.OpenDownloadWindow([&download] { download.Cancel(); });
    download.Start(*window);
    window->WatchUntilEnded();
    // A window that went before the end takes the transfer with it; the monitor it fed is
    // gone next, and the worker ends alone.
    download.Cancel();
    return download.Outcome().value_or(StepOutcome::Cancelled());
}

StepOutcome RunArchiveJobInWindow(ArchiveJobKind kind, const ArchiveJob& job,
                                  IProgressWindows& windows) {
    const std::unique_ptr<IArchiveWindow> window = windows.OpenArchiveWindow(kind);
    const StepOutcome outcome = RunArchiveJob(job, *window);
    window->CloseAfterJob();
    return outcome;
}
