// What the archive steps (backup, installation) report while they work, and where they learn
// that they must stop. The archive progress window implements it; ArchiveJobState is the
// window-free form for callers and tests without a screen.
//
// Contract: called on the thread that runs the step (the main thread in the program), from
// inside the archive engine's operations; ArchiveProgress may process pending window events.
#pragma once

#include <cstdint>
#include <string>

namespace rw::transfer {

// Step status codes, as the progress windows and the release dialog hold them.
enum StepStatus : std::int32_t {
    kStepNone = 0,
    kStepDone = 1,
    kStepCancelled = 2,
    kStepFailed = 3,
};

// The end of one step: its status code and, for a failure, the text for the status line.
struct StepOutcome {
    std::int32_t Status = kStepNone;
    std::string ErrorText;
};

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
        Status = kStepFailed;
        ErrorText = errorText;
        stopRequested_ = true;
    }
    void Cancel() {
        Status = kStepCancelled;
        stopRequested_ = true;
    }

    std::int32_t Status = kStepNone;
    std::string ErrorText;
    std::string CurrentItem;
    double LastProgress = 0.0;

  private:
    bool stopRequested_ = false;
};

}  // namespace rw::transfer
