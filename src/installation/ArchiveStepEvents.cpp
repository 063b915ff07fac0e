/*
 * Turns the archive engine's callbacks into monitor reports and a single step outcome. Progress
 * goes straight to the monitor, while failed items and a full disk go through StepFailures, which
 * remembers the first text. The events must be connected before the engine works, and the outcome
 * read afterwards.
 */
#include "installation/ArchiveStepEvents.h"

#include <cerrno>
#include <cstring>

#include "core/StepOutcome.h"
#include "platform/FileEntries.h"

void StepFailures::Fail(const std::string& text) {
    if (!failed_) {
        failed_ = true;
        text_ = text;
    }
    monitor_.ArchiveFailure(text);
}

StepOutcome StepFailures::Outcome() const {
    // Checked first because a reported failure may also make the monitor ask for a stop, which
    // would otherwise read as a cancellation.
    if (failed_) return StepOutcome::Failed(text_);
    if (monitor_.StopRequested()) return StepOutcome::Cancelled();
    return StepOutcome::Done();
}

void ConnectEngineEvents(rw::archive::TZABaseArchiver& engine, ArchiveJobMonitor& monitor,
                         StepFailures& failures, ItemFailureText itemText, DiskFullText diskText) {
    // The handlers hold the monitor and the failures by reference, so both must live as long as
    // the engine can call them; the text builders are copied.
    engine.OnOverallProgress = [&monitor](rw::archive::TZABaseArchiver&, double progress,
                                          rw::archive::TZAProcessOperation, rw::archive::TZAProgressPhase,
                                          bool& cancel) {
        monitor.ArchiveProgress(progress);
        if (monitor.StopRequested()) cancel = true;
    };
    engine.OnProcessFileFailure = [&failures, itemText](
                                      rw::archive::TZABaseArchiver&, const std::string& fileName,
                                      rw::archive::TZAProcessOperation, int, int,
                                      const std::string& message, rw::archive::TZAAction& action) {
        failures.Fail(itemText(fileName, message));
        action = rw::archive::fxaAbort;
    };
    engine.OnDiskFull = [&failures, diskText](rw::archive::TZABaseArchiver&, int,
                                              const std::string& fileName, bool& cancel) {
        // The engine calls this right after the short write, so errno still tells why; a
        // write that stored nothing without an error is a full disk too.
        const int error = errno;
        // An errno that MeansDiskFull rejects is replaced by ENOSPC in the text, so an unrelated
        // leftover value is not given as the reason.
        const bool known = MeansDiskFull(error);
        failures.Fail(diskText(fileName, std::strerror(known ? error : ENOSPC)));
        cancel = true;
    };
}


