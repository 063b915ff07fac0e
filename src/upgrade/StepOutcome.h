// The outcome of one upgrade step, as the progress windows and the release dialog keep it.
#pragma once

#include <cstdint>
#include <string>

// Step status codes: 0 no outcome yet, 1 done, 2 cancelled by the user, 3 failed.
inline constexpr int32_t kStepNone = 0;
inline constexpr int32_t kStepDone = 1;
inline constexpr int32_t kStepAborted = 2;
inline constexpr int32_t kStepFailed = 3;

struct TStepOutcome {
    int32_t StepResult = kStepNone;
    std::string StepError;  // the failure's text for the user; may be empty

    bool Succeeded() const { return StepResult == kStepDone; }
};
