#include "upgrade/StatusLines.h"

namespace {
constexpr size_t kOutcomeColumn = 45;
}  // namespace

std::string WithOutcome(const std::string& line, const std::string& word) {
    std::string text = line;
    if (text.size() < kOutcomeColumn) text.resize(kOutcomeColumn, ' ');
    return text + ": " + word;
}

void TStatusLines::AppendStatus(const std::string& word) {
    if (lines_.empty()) lines_.emplace_back();
    lines_.back() = WithOutcome(lines_.back(), word);
}

std::string TStatusLines::Text() const {
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines_[i];
    }
    return text;
}
