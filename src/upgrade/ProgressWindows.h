// The progress windows of an upgrade, as the upgrade's steps see them: each shows one
// download or one archive job until it has ended and returns how it ended. The Qt windows
// implement this; tests run the steps through fake windows.
//
// Main thread. Both calls block until the work has ended, keeping the application painting.
#pragma once

#include <exception>
#include <functional>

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
// leaves the window that runs it.
inline StepOutcome RunArchiveJob(const ArchiveJob& job, ArchiveJobMonitor& monitor) {
    try {
        return job(monitor);
    } catch (const std::exception& error) {
        // The steps report their failures; this is what escaped them.
        return StepOutcome::Failed(error.what());
    }
}

class IProgressWindows {
  public:
    virtual ~IProgressWindows() = default;
    // Starts the download, shows it and returns its outcome once it has ended (cancelled when
    // the user cancelled it).
    virtual StepOutcome ShowDownload(ReleaseFileDownload& download) = 0;
    // Runs the job while showing its progress and returns the job's outcome.
    virtual StepOutcome ShowArchiveJob(ArchiveJobKind kind, const ArchiveJob& job) = 0;
};
