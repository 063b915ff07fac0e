// The status lines of an upgrade: one line per step, its outcome appended after a fill so
// that, in a fixed-pitch font, the colons of all step lines stand one under the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The line filled with blanks to 45 characters (a longer line gets none), then ": " + word.
std::string WithOutcome(const std::string& line, const std::string& word);

// The characters a line of the status box shows without wrapping, on every system's box.
constexpr std::size_t kStatusColumns = 60;

// Why a step failed, as the line under the step's line shows it: one line, indented, its
// first sentence only, cut with "..." at the box's width. The log keeps the whole text.
std::string ReasonLine(const std::string& reason);

// A note under a step's line (what the step did), kept whole: indented as a reason line is
// and broken at blanks into lines of at most kStatusColumns characters; a word too long for
// one line is broken where the line ends.
std::vector<std::string> DetailLines(const std::string& text);

// A size for people: "900 bytes", "12.5 KB", "33.0 MB", "1.2 GB" (units of 1024).
std::string SizeText(std::int64_t bytes);

class TStatusLines {
  public:
    void Clear() { lines_.clear(); }
    void Add(const std::string& line) { lines_.push_back(line); }
    // Appends ": " + word to the last line as WithOutcome does; adds a line when there is none.
    void AppendStatus(const std::string& word);
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines joined by "\n".
    std::string Text() const;

  private:
    std::vector<std::string> lines_;
};
