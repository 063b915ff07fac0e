// Shared by the backup and the installation: the first failure of a step, and the wiring of
// the archive engine's events to the step's monitor.
#pragma once

#include <functional>
#include <string>

#include "archive/ZABaseArchiver.h"
#include "installation/ArchiveJobMonitor.h"


// Keeps the first failure of a step (the cause; later ones follow from it) and passes every
// failure on to the monitor, which then asks the step to stop.
class StepFailures {
  public:
    explicit StepFailures(ArchiveJobMonitor& monitor) : monitor_(monitor) {}
    void Fail(const std::string& text);
    bool Failed() const { return failed_; }
    // Failed with the first failure's text; else cancelled when the monitor asked to stop;
    // else done.
    StepOutcome Outcome() const;

  private:
    ArchiveJobMonitor& monitor_;
    bool failed_ = false;
    std::string text_;
};

// Builds the failure text of one item from its name and the engine's message.
using ItemFailureText =
    std::function<std::string(const std::string& item, const std::string& message)>;
// Builds the failure text of a write that found the disk full, from the file and the reason.
using DiskFullText = std::function<std::string(const std::string& file, const std::string& reason)>;

// Progress goes to the monitor, whose stop request cancels the operation at the next report;
// a failed item and a full disk are failures that abort it (never a retry, never a skip).
void ConnectEngineEvents(rw::archive::TZABaseArchiver& engine, ArchiveJobMonitor& monitor,
                         StepFailures& failures, ItemFailureText itemText, DiskFullText diskText);


