/*
 * Supplies the fixed status words and the quoting used in the texts about an upgrade's steps.
 */
#include "core/StepOutcome.h"

const char* StepStatusWord(StepStatus status) {
    switch (status) {
        case StepStatus::Done:
            return "Done";
        case StepStatus::Cancelled:
            return "Aborted";
        case StepStatus::Failed:
            return "Failed";
    }
    // Reached only by a value outside the enum.
    return "";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
