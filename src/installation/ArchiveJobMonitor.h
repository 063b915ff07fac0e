// What the archive steps (backup, installation) report while they work, and where they learn
// that they must stop. The archive progress window's presenter implements it; ArchiveJobState
// is the window-free form for callers and tests without a screen.
//
// Contract: called on the thread that runs the step (the main thread in the program), from
// inside the archive engine's operations; ArchiveProgress may process pending window events.
#pragma once

#include <cstdint>
#include <string>

#include "core/StepOutcome.h"


class ArchiveJobMonitor {
  public:
    virtual ~ArchiveJobMonitor() = default;
    // The item now worked on: a file mask of the backup, a release archive of the installation.
    virtual void ShowItem(const std::string& item) = 0;
    // Progress of the current item's archive operation, in percent from 0 to 100.
    virtual void ArchiveProgress(double percent) = 0;
    // True once the step must stop: the user cancelled, or a failure was reported.
    virtual bool StopRequested() const = 0;
    // A failure that ends the step; the text names the file and the reason.
    virtual void ArchiveFailure(const std::string& errorText) = 0;
};

// A monitor without a window: keeps what was reported. Cancel() is what the window's Cancel
// button does.
class ArchiveJobState : public ArchiveJobMonitor {
  public:
    void ShowItem(const std::string& item) override { CurrentItem = item; }
    void ArchiveProgress(double percent) override { LastProgress = percent; }
    bool StopRequested() const override { return stopRequested_; }
    void ArchiveFailure(const std::string& errorText) override {
        LastFailure = errorText;
        stopRequested_ = true;
    }
    void Cancel() { stopRequested_ = true; }

    std::string LastFailure;
    std::string CurrentItem;
    double LastProgress = 0.0;

  private:
    bool stopRequested_ = false;
};

