/*
 * Builds the text of the upgrade's status box. Free functions format single strings: a step line
 * with its outcome, a failure's reason, a longer note, a byte count. TStatusLines keeps the lines
 * in order and treats the last one as the step still open, so an outcome must be appended before
 * further lines are added. Widths are counted in bytes, with cuts moved off the middle of a UTF-8
 * character.
 */
#include "upgrade/StatusLines.h"

#include <cstdio>
#include <iterator>

namespace {
constexpr size_t kOutcomeColumn = 45;
}  // namespace

std::string WithOutcome(const std::string& line, const std::string& word) {
    std::string text = line;
    // The size test matters because resize would cut a longer line. "Download release ..." has 20
    // characters and gets 25 blanks.
    if (text.size() < kOutcomeColumn) text.resize(kOutcomeColumn, ' ');
    return text + ": " + word;
}

std::string ReasonLine(const std::string& reason) {
    std::string text = "  ";
    for (const char c : reason) text += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    // A sentence ends at a stop followed by a blank; "a.zip" or "1.2" end none.
    for (size_t i = 2; i + 1 < text.size(); ++i) {
        // Line breaks are blanks by now, so a stop at the end of a line also ends the sentence.
        if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && text[i + 1] == ' ') {
            text.resize(i + 1);
            break;
        }
    }
    if (text.size() <= kStatusColumns) return text;
    // Leaves 57 bytes for the text, so that with the three dots the line has at most 60.
    size_t cut = kStatusColumns - 3;
    // Never inside a character of several bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::vector<std::string> DetailLines(const std::string& text) {
    const std::string indent = "  ";
    const size_t room = kStatusColumns - indent.size();
    std::vector<std::string> lines;
    std::string line;
    const auto flush = [&] {
        lines.push_back(indent + line);
        line.clear();
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find_first_of(" \t\r\n", at);
        std::string word =
            text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        if (word.empty()) continue;
        // With room for 58, a line of 50 and a word of 8 need 59, so the line is closed first.
        if (!line.empty() && line.size() + 1 + word.size() > room) flush();
        while (word.size() > room) {
            // Never inside a character of several bytes.
            size_t cut = room - line.size();
            while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
            // A word of continuation bytes alone would bring cut to 0, and the loop would then
            // erase nothing and not end.
            if (cut == 0) cut = room - line.size();
            line += word.substr(0, cut);
            word.erase(0, cut);
            flush();
        }
        if (word.empty()) continue;
        if (!line.empty()) line += ' ';
        line += word;
    }
    // Empty or blank text still gives one line, which holds just the indent.
    if (!line.empty() || lines.empty()) flush();
    return lines;
}

std::string SizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at TB, so larger sizes stay in that unit; 12800 bytes leave at once as "12.5 KB".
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
