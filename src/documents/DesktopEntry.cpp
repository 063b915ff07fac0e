#include "documents/DesktopEntry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view MainGroup = "Desktop Entry";

// Where a key's value lies in the entry: from the first byte after the blanks that follow
// "=" to the line's end, trailing blanks and the carriage return of a CRLF left out.
struct ValueSpan {
    size_t begin = 0;
    size_t end = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value of key in the first [Desktop Entry] group; a localised key ("Exec[de]") is
// another key.
std::optional<ValueSpan> FindMainGroupKey(std::string_view entry, std::string_view key) {
    bool inMainGroup = false;
    bool mainGroupSeen = false;
    size_t lineBegin = 0;
    while (lineBegin < entry.size()) {
        size_t lineEnd = entry.find('\n', lineBegin);
        if (lineEnd == std::string_view::npos) lineEnd = entry.size();
        size_t contentEnd = lineEnd;
        if (contentEnd > lineBegin && entry[contentEnd - 1] == '\r') --contentEnd;
        const size_t next = lineEnd + 1;

        size_t pos = lineBegin;
        while (pos < contentEnd && IsBlank(entry[pos])) ++pos;
        if (pos == contentEnd || entry[pos] == '#') {
            lineBegin = next;
            continue;
        }
        if (entry[pos] == '[') {
            const size_t close = entry.find(']', pos);
            const bool isMain = close != std::string_view::npos && close < contentEnd &&
                                entry.substr(pos + 1, close - pos - 1) == MainGroup;
            // Only the first [Desktop Entry] group counts; a repeated one is not the entry's.
            inMainGroup = isMain && !mainGroupSeen;
            mainGroupSeen = mainGroupSeen || isMain;
            lineBegin = next;
            continue;
        }
        if (inMainGroup) {
            size_t keyEnd = pos;
            while (keyEnd < contentEnd && entry[keyEnd] != '=' && !IsBlank(entry[keyEnd])) ++keyEnd;
            size_t equals = keyEnd;
            while (equals < contentEnd && IsBlank(entry[equals])) ++equals;
            if (equals < contentEnd && entry[equals] == '=' &&
                entry.substr(pos, keyEnd - pos) == key) {
                size_t valueBegin = equals + 1;
                while (valueBegin < contentEnd && IsBlank(entry[valueBegin])) ++valueBegin;
                size_t valueEnd = contentEnd;
                while (valueEnd > valueBegin && IsBlank(entry[valueEnd - 1])) --valueEnd;
                return ValueSpan{valueBegin, valueEnd};
            }
        }
        lineBegin = next;
    }
    return std::nullopt;
}

// One character of a decoded value and the offset in the raw value where its spelling starts.
struct Unit {
    char c;
    size_t raw;
};

// Undoes the escapes of a string value; an unknown escape stays as it is, backslash included.
std::vector<Unit> DecodeString(std::string_view raw) {
    std::vector<Unit> units;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            char decoded = 0;
            switch (raw[i + 1]) {
                case 's':
                    decoded = ' ';
                    break;
                case 'n':
                    decoded = '\n';
                    break;
                case 't':
                    decoded = '\t';
                    break;
                case 'r':
                    decoded = '\r';
                    break;
                case '\\':
                    decoded = '\\';
                    break;
            }
            if (decoded != 0) {
                units.push_back({decoded, i});
                ++i;
                continue;
            }
        }
        units.push_back({raw[i], i});
    }
    return units;
}

std::string TextOf(const std::vector<Unit>& units) {
    std::string text;
    for (const Unit& unit : units) text += unit.c;
    return text;
}

// Escapes text for a string value; a leading blank becomes "\s" so that it is not dropped.
std::string EscapeString(std::string_view text, bool atValueStart) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == ' ' && i == 0 && atValueStart) {
            out += "\\s";
        } else {
            out += c;
        }
    }
    return out;
}

// The first command-line word of a decoded Exec value.
struct ExecWord {
    std::vector<Unit> units;  // unquoted characters, each with the raw offset of its spelling
    size_t rawBegin = 0;
    size_t rawEnd = 0;
    bool wholeQuoted = false;  // one pair of double quotes around the whole word
    bool unquoted = false;     // no double quotes at all
};

bool IsCommandSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::optional<ExecWord> FirstExecWord(std::string_view rawValue) {
    const std::vector<Unit> units = DecodeString(rawValue);
    size_t i = 0;
    while (i < units.size() && IsCommandSeparator(units[i].c)) ++i;
    if (i == units.size()) return std::nullopt;

    ExecWord word;
    word.rawBegin = units[i].raw;
    const size_t first = i;
    bool quoted = false;
    int quotes = 0;
    size_t lastQuote = 0;
    while (i < units.size()) {
        const char c = units[i].c;
        if (!quoted && IsCommandSeparator(c)) break;
        if (c == '"') {
            quoted = !quoted;
            ++quotes;
            lastQuote = i;
            ++i;
            continue;
        }
        const bool hasNext = i + 1 < units.size();
        // Inside quotes only these four are escaped; outside, as in a shell, any character.
        if (c == '\\' && hasNext && (!quoted || std::strchr("\"`$\\", units[i + 1].c) != nullptr)) {
            word.units.push_back({units[i + 1].c, units[i].raw});
            i += 2;
            continue;
        }
        if (c == '%' && hasNext && units[i + 1].c == '%') {
            word.units.push_back({'%', units[i].raw});
            i += 2;
            continue;
        }
        word.units.push_back({c, units[i].raw});
        ++i;
    }
    if (quoted || word.units.empty()) return std::nullopt;
    word.rawEnd = i < units.size() ? units[i].raw : rawValue.size();
    word.unquoted = quotes == 0;
    word.wholeQuoted = quotes == 2 && units[first].c == '"' && lastQuote == i - 1;
    return word;
}

bool NeedsQuoting(std::string_view word) {
    return word.empty() ||
           word.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

std::string DoublePercent(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The inside of a quoted Exec argument, before the string escapes.
std::string QuotedContent(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

size_t FileNameStart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

struct Edit {
    size_t begin;
    size_t end;
    std::string bytes;
};

// The Exec word's new spelling; only its file-name part where the folder stays.
Edit RetargetExecWord(const ExecWord& word, size_t valueBegin, std::string_view newProgram) {
    const std::string oldProgram = TextOf(word.units);
    const size_t oldName = FileNameStart(oldProgram);
    const size_t newName = FileNameStart(newProgram);
    const bool sameFolder =
        oldName < oldProgram.size() &&
        std::string_view(oldProgram).substr(0, oldName) == newProgram.substr(0, newName);
    const std::string_view name = newProgram.substr(newName);
    if (sameFolder && word.wholeQuoted) {
        return {valueBegin + word.units[oldName].raw, valueBegin + word.rawEnd - 1,
                EscapeString(QuotedContent(name), false)};
    }
    if (sameFolder && word.unquoted && !NeedsQuoting(name)) {
        return {valueBegin + word.units[oldName].raw, valueBegin + word.rawEnd,
                DoublePercent(name)};
    }
    return {valueBegin + word.rawBegin, valueBegin + word.rawEnd, QuoteExecWord(newProgram)};
}

// TryExec holds a plain string value: a path, escaped but not quoted.
std::optional<Edit> RetargetTryExec(std::string_view entry, const std::string& oldProgram,
                                    std::string_view newProgram) {
    const std::optional<ValueSpan> span = FindMainGroupKey(entry, "TryExec");
    if (!span) return std::nullopt;
    const std::vector<Unit> units =
        DecodeString(entry.substr(span->begin, span->end - span->begin));
    if (TextOf(units) != oldProgram) return std::nullopt;

    const size_t oldName = FileNameStart(oldProgram);
    const size_t newName = FileNameStart(newProgram);
    if (oldName < oldProgram.size() &&
        std::string_view(oldProgram).substr(0, oldName) == newProgram.substr(0, newName)) {
        return Edit{span->begin + units[oldName].raw, span->end,
                    EscapeString(newProgram.substr(newName), oldName == 0)};
    }
    return Edit{span->begin, span->end, EscapeString(newProgram, true)};
}

}  // namespace

std::string QuoteExecWord(std::string_view word) {
    if (!NeedsQuoting(word)) return DoublePercent(word);
    return "\"" + EscapeString(QuotedContent(word), false) + "\"";
}

std::optional<std::string> DesktopEntryProgram(std::string_view entry) {
    const std::optional<ValueSpan> span = FindMainGroupKey(entry, "Exec");
    if (!span) return std::nullopt;
    const std::optional<ExecWord> word =
        FirstExecWord(entry.substr(span->begin, span->end - span->begin));
    if (!word) return std::nullopt;
    return TextOf(word->units);
}

std::optional<std::string> RetargetDesktopEntry(std::string_view entry,
                                                std::string_view newProgram) {
    const std::optional<ValueSpan> span = FindMainGroupKey(entry, "Exec");
    if (!span) return std::nullopt;
    const std::optional<ExecWord> word =
        FirstExecWord(entry.substr(span->begin, span->end - span->begin));
    if (!word) return std::nullopt;

    std::vector<Edit> edits{RetargetExecWord(*word, span->begin, newProgram)};
    if (std::optional<Edit> tryExec = RetargetTryExec(entry, TextOf(word->units), newProgram)) {
        edits.push_back(std::move(*tryExec));
    }
    // Later edits first, so the offsets of earlier ones stay valid.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string result(entry);
    for (const Edit& edit : edits) result.replace(edit.begin, edit.end - edit.begin, edit.bytes);
    return result;
}
