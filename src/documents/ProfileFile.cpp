#include "documents/ProfileFile.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/Files.h"
#include "platform/RegularFile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A name as look-ups compare it: blanks around it dropped, ASCII letters in lower case.
std::string FoldedName(std::string_view name) {
    std::string folded(Trim(name));
    std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// One line of a profile file, without its line break.
struct ParsedLine {
    enum Kind { Other, Header, Entry } kind = Other;
    std::string_view name;   // section name or key, trimmed
    std::string_view value;  // entry value, trimmed, quotes kept
};

ParsedLine ParseLine(std::string_view line) {
    const std::string_view text = Trim(line);
    // A comment line, which may well hold an "=" of its own.
    if (!text.empty() && text.front() == ';') return {};
    if (!text.empty() && text.front() == '[') {
        const std::string_view inner = text.substr(1);
        return {ParsedLine::Header, Trim(inner.substr(0, inner.find(']'))), {}};
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view key = Trim(text.substr(0, equals));
    if (key.empty()) return {};
    return {ParsedLine::Entry, key, Trim(text.substr(equals + 1))};
}

std::string CleanValue(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, TProfileFile::MaxValueLength));
}

// One line of the text, without its line break ("\n" or "\r\n").
struct Line {
    std::string_view text;
    size_t begin;  // offset of the line's first byte
    size_t end;    // offset just past its line break
};

// Calls visit(line) for each line in order until it returns false. Nothing is gathered, so
// a file of nothing but line breaks costs no memory beyond its own.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t newline = text.find('\n', begin);
        const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        size_t stop = newline == std::string_view::npos ? text.size() : newline;
        if (stop > begin && text[stop - 1] == '\r') --stop;
        if (!visit(Line{text.substr(begin, stop - begin), begin, end})) return;
        begin = end;
    }
}

std::optional<uint64_t> ParseDigits(std::string_view digits, unsigned base, uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f')
            digit = static_cast<unsigned>(LowerAscii(c) - 'a' + 10);
        else
            return std::nullopt;
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        if (value > limit) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int32_t> ParseProfileInteger(std::string_view text) {
    text = Trim(text);
    // Hexadecimal takes all 32 bits, so "$FFFFFFFF" is -1.
    for (std::string_view prefix : {"$", "0x", "0X"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            const auto value = ParseDigits(text.substr(prefix.size()), 16, 0xFFFFFFFFu);
            if (!value) return std::nullopt;
            return static_cast<int32_t>(static_cast<uint32_t>(*value));
        }
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const uint64_t limit = negative ? uint64_t{1} << 31 : std::numeric_limits<int32_t>::max();
    const auto value = ParseDigits(text, 10, limit);
    if (!value) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(*value)
                                         : static_cast<int64_t>(*value));
}

TProfileFile::TProfileFile(const std::string& path) {
    // A missing or unreadable profile reads as empty, like the Windows profile functions.
    std::string why;
    if (std::optional<TProfileFile> file = Load(path, &why)) *this = std::move(*file);
}

std::optional<TProfileFile> TProfileFile::Load(const std::string& path, std::string* why) {
    const TRegularFileRead read = ReadRegularFile(path, MaxFileBytes);
    if (!read.Read()) {
        if (why) *why = read.Why(MaxFileBytes);
        return std::nullopt;
    }
    return FromText(read.bytes);
}

TProfileFile TProfileFile::FromText(std::string_view text) {
    TProfileFile file;
    Section* current = nullptr;  // null before the first header and in repeated sections
    ForEachLine(text, [&](const Line& line) {
        const ParsedLine parsed = ParseLine(line.text);
        if (parsed.kind == ParsedLine::Header) {
            const auto [section, added] = file.sections_.try_emplace(FoldedName(parsed.name));
            current = added ? &section->second : nullptr;
        } else if (parsed.kind == ParsedLine::Entry && current != nullptr) {
            const auto [entry, added] =
                current->index.try_emplace(FoldedName(parsed.name), current->entries.size());
            if (added)
                current->entries.push_back({std::string(parsed.name), CleanValue(parsed.value)});
        }
        return true;
    });
    return file;
}

const TProfileFile::Section* TProfileFile::FindSection(std::string_view name) const {
    const auto found = sections_.find(FoldedName(name));
    return found == sections_.end() ? nullptr : &found->second;
}

std::optional<std::string> TProfileFile::Find(std::string_view section,
                                              std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) return std::nullopt;
    const auto entry = found->index.find(FoldedName(key));
    if (entry == found->index.end()) return std::nullopt;
    return found->entries[entry->second].value;
}

std::string TProfileFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view fallback) const {
    auto value = Find(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

int32_t TProfileFile::ReadInteger(std::string_view section, std::string_view key,
                                  int32_t fallback) const {
    const auto value = Find(section, key);
    if (!value) return fallback;
    return ParseProfileInteger(*value).value_or(fallback);
}

bool TProfileFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TProfileFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool TProfileFile::SectionHasKeys(std::string_view section) const {
    const Section* found = FindSection(section);
    return found != nullptr && !found->entries.empty();
}

std::vector<std::string> TProfileFile::SectionKeys(std::string_view section) const {
    std::vector<std::string> keys;
    const Section* found = FindSection(section);
    if (found == nullptr) return keys;
    keys.reserve(found->entries.size());
    for (const Entry& entry : found->entries) keys.push_back(entry.key);
    return keys;
}

namespace {

bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// What must follow `before` so that a new line can start: nothing after a line break, LF
// after a bare CR (making it CR LF, which every reader takes for one line end), else the
// file's own line break.
std::string LineBreakAfter(std::string_view before, const std::string& newline) {
    if (before.empty() || before.back() == '\n') return {};
    if (before.back() == '\r') return "\n";
    return newline;
}

// The new file text, with key=value placed as the profile writer places it.
std::string WithEntry(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::string newline = text.find("\r\n") != std::string_view::npos ? "\r\n"
                                : text.find('\n') != std::string_view::npos ? "\n"
                                                                            : "\r\n";
    std::string result(text);

    bool inSection = false;
    bool sectionFound = false;
    bool replaced = false;
    size_t insertAt = 0;  // just past the last non-blank line of the section
    ForEachLine(text, [&](const Line& line) {
        const ParsedLine parsed = ParseLine(line.text);
        if (parsed.kind == ParsedLine::Header) {
            if (inSection) return false;
            // Only the first occurrence of a section is ever read, so only it is written.
            if (!sectionFound && SameName(parsed.name, section)) {
                inSection = sectionFound = true;
                insertAt = line.end;
            }
            return true;
        }
        if (!inSection) return true;
        if (parsed.kind == ParsedLine::Entry && SameName(parsed.name, key)) {
            const size_t equals = line.text.find('=');
            std::string entry(line.text.substr(0, equals + 1));
            entry.append(value);
            result.replace(line.begin, line.text.size(), entry);
            replaced = true;
            return false;
        }
        if (!Trim(line.text).empty()) insertAt = line.end;
        return true;
    });
    if (replaced) return result;

    // Names are compared without their blanks, so new ones are written without them.
    const std::string entry = std::string(Trim(key)) + "=" + std::string(value) + newline;
    if (sectionFound) {
        // The section's last line may be the file's last one, ending in a bare CR or in
        // nothing at all.
        result.insert(insertAt, LineBreakAfter(text.substr(0, insertAt), newline) + entry);
        return result;
    }
    result += LineBreakAfter(result, newline);
    result += "[" + std::string(Trim(section)) + "]" + newline + entry;
    return result;
}

}  // namespace

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value) ||
        Trim(key).empty()) {
        return false;
    }
    // What stands there is read as the readers read it: a FIFO or an oversized file is not
    // waited on or taken whole, and is left as it is.
    const TRegularFileRead read = ReadRegularFile(path, TProfileFile::MaxFileBytes);
    if (!read.Read() && read.result != TRegularFileRead::Result::Missing) return false;
    try {
        ReplaceFileContents(path, WithEntry(read.bytes, section, key, value));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
