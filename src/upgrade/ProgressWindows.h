// The progress windows of an upgrade, as the upgrade's steps see them. The steps drive the
// work: the download step starts, follows and cancels the transfer, the archive steps run
// their jobs; a window only shows what the step feeds it and passes the user's Cancel back.
// The Qt and Win32 windows implement this; tests run the steps through fake windows.
//
// Main thread. A window's waits keep the application painting.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "core/StepOutcome.h"
#include "installation/ArchiveJobMonitor.h"
#include "download/ReleaseFileDownload.h"

enum class ArchiveJobKind {
    Backup,        // adds files, can be cancelled
    Installation,  // extracts archives, cannot be cancelled
};

// One archive step, run with the window as its monitor; returns the step's own outcome.
using ArchiveJob = std::function<StepOutcome(ArchiveJobMonitor& monitor)>;

// Runs the job with `monitor`; an error that escapes it becomes its failure, so no exception
// leaves the step while its window is up.
inline StepOutcome RunArchiveJob(const ArchiveJob& job, ArchiveJobMonitor& monitor) {
    try {
        return job(monitor);
    } catch (const std::exception& error) {
        // The steps report their failures; this is what escaped them.
        return StepOutcome::Failed(error.what());
    }
}

// A download window: the step feeds it what the transfer does (DownloadMonitor) and waits in
// it until the transfer has ended.
class IDownloadWindow : public DownloadMonitor {
  public:
    // Shows the window modally until DownloadEnded has been called (at once when it has).
    virtual void WatchUntilEnded() = 0;
};

// An archive progress window, shown modally from its opening; the step's job reports to it
// and asks it whether to stop.
class IArchiveWindow : public ArchiveJobMonitor {
  public:
    // The job has ended: the window lingers a moment so its last state can be read, then
    // closes; returns once it has closed.
    virtual void CloseAfterJob() = 0;
};

class IProgressWindows {
  public:
    virtual ~IProgressWindows() = default;
    // A new download window, not shown yet; `cancel` is what the user's Cancel asks of the
    // step (the window closes once the step reports the end).
    virtual std::unique_ptr<IDownloadWindow> OpenDownloadWindow(std::function<void()> cancel) = 0;
    // A new archive progress window for a job of `kind`, shown.
    virtual std::unique_ptr<IArchiveWindow> OpenArchiveWindow(ArchiveJobKind kind) = 0;
};

// The download step's part: starts `download` fed to a new window, waits in the window until
// it has ended and returns how it ended (cancelled when the window went before the end).
StepOutcome RunDownloadInWindow(ReleaseFileDownload& download, IProgressWindows& windows);

// The archive step's part: runs `job` in a new window of `kind` and returns the job's outcome
// once the window has closed.
StepOutcome RunArchiveJobInWindow(ArchiveJobKind kind, const ArchiveJob& job,
                                  IProgressWindows& windows);
