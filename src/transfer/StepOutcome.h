// The end of one upgrade step, as the progress windows and the release dialog keep it.
#pragma once

#include <cstdint>
#include <string>

namespace rw::transfer {

// Step status codes: 0 no outcome yet, 1 done, 2 cancelled by the user, 3 failed.
enum StepStatus : std::int32_t {
    kStepNone = 0,
    kStepDone = 1,
    kStepCancelled = 2,
    kStepFailed = 3,
};

// The status code and, for a failure, the text for the status line.
struct StepOutcome {
    std::int32_t Status = kStepNone;
    std::string ErrorText;

    bool Succeeded() const { return Status == kStepDone; }
};

}  // namespace rw::transfer
