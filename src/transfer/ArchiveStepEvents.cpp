/*
 * Turns the archive engine's callbacks into reports to the job monitor and one final outcome for
 * the step. Progress events carry a stop request back to the engine, while file and disk failures
 * pass through StepFailures and abort the operation.
 */
#include "transfer/ArchiveStepEvents.h"

#include <cerrno>
#include <cstring>

namespace rw::transfer {

void StepFailures::Fail(const std::string& text) {
    // Only the first text is kept for the outcome, but the monitor hears of every failure.
    if (!failed_) {
        failed_ = true;
        text_ = text;
    }
    monitor_.ArchiveFailure(text);
}

StepOutcome StepFailures::Outcome() const {
    // Tested before the stop request, because a reported failure also makes the monitor ask for a
    // stop and would otherwise pass for a cancellation.
    if (failed_) return {kStepFailed, text_};
    if (monitor_.StopRequested()) return {kStepCancelled, {}};
    return {kStepDone, {}};
}

// The handlers hold `monitor` and `failures` by reference, so both must outlive the engine's work;
// the text functions are copied.
void ConnectEngineEvents(archive::TZABaseArchiver& engine, ArchiveJobMonitor& monitor,
                         StepFailures& failures, ItemFailureText itemText, DiskFullText diskText) {
    engine.OnOverallProgress = [&monitor](archive::TZABaseArchiver&, double progress,
                                          archive::TZAProcessOperation, archive::TZAProgressPhase,
                                          bool& cancel) {
        monitor.ArchiveProgress(progress);
        if (monitor.StopRequested()) cancel = true;
    };
    engine.OnProcessFileFailure = [&failures, itemText](
                                      archive::TZABaseArchiver&, const std::string& fileName,
                                      archive::TZAProcessOperation, int, int,
                                      const std::string& message, archive::TZAAction& action) {
        failures.Fail(itemText(fileName, message));
        action = archive::fxaAbort;
    };
    engine.OnDiskFull = [&failures, diskText](archive::TZABaseArchiver&, int,
                                              const std::string& fileName, bool& cancel) {
        // The engine calls this right after the short write, so errno still tells why; a
        // write that stored nothing without an error is a full disk too.
        const int error = errno;
        const bool known = error == ENOSPC || error == EFBIG || error == EDQUOT;
        // Any other errno, 0 included, is reported with the text for ENOSPC.
        failures.Fail(diskText(fileName, std::strerror(known ? error : ENOSPC)));
        cancel = true;
    };
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace rw::transfer
