#include "upgrade/StatusLines.h"

#include <cstdio>
#include <iterator>

namespace {
constexpr size_t kOutcomeColumn = 45;
}  // namespace

std::string WithOutcome(const std::string& line, const std::string& word) {
    std::string text = line;
    if (text.size() < kOutcomeColumn) text.resize(kOutcomeColumn, ' ');
    return text + ": " + word;
}

std::string ReasonLine(const std::string& reason) {
    std::string text = "  ";
    for (const char c : reason) text += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    // A sentence ends at a stop followed by a blank; "a.zip" or "1.2" end none.
    for (size_t i = 2; i + 1 < text.size(); ++i) {
        if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && text[i + 1] == ' ') {
            text.resize(i + 1);
            break;
        }
    }
    if (text.size() <= kStatusColumns) return text;
    size_t cut = kStatusColumns - 3;
    // Never inside a character of several bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::string SizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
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
