// How one step of an upgrade ended: the one result type of the download component, the
// archive jobs, the progress windows and the upgrade procedure.
#pragma once

#include <string>

enum class StepStatus {
    Done,
    Cancelled,  // the user cancelled the step's progress window
    Failed,
};

struct StepOutcome {
    StepStatus Status = StepStatus::Done;
    std::string ErrorText;  // why it failed; empty otherwise

    static StepOutcome Done() { return {}; }
    static StepOutcome Cancelled() { return {StepStatus::Cancelled, {}}; }
    static StepOutcome Failed(std::string text) { return {StepStatus::Failed, std::move(text)}; }

    bool Succeeded() const { return Status == StepStatus::Done; }
};

// The status line's word for a step's status: "Done", "Aborted" or "Failed".
const char* StepStatusWord(StepStatus status);

// A file or item named in a failure text: "\"text\"".
std::string Quoted(const std::string& text);
