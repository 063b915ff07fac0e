/*
 * Converts a delta manifest between its text form and TDeltaManifest. The text is a fixed first
 * line, the "from" and "to" lines, then one line of seven tab-separated fields per file: action,
 * mode, old size and hash, new size and hash, path. The kActions table drives both directions and
 * tells the parser which sides must be filled and which must be "-". Parsing is strict: one bad
 * line rejects the whole manifest.
 */
#include "release/DeltaManifest.h"

#include <charconv>
#include <set>
#include <sstream>

#include "release/RelativePaths.h"

namespace {

constexpr const char* kFirstLine = "renew-warden-delta 1";

// HasOld and HasNew say which size and hash pairs a line must carry. Keep has the new side alone,
// as old and new content are the same.
struct ActionName {
    DeltaAction Action;
    const char* Name;
    bool HasOld;
    bool HasNew;
};
constexpr ActionName kActions[] = {
    {DeltaAction::Patch, "patch", true, true},
    {DeltaAction::Add, "add", false, true},
    {DeltaAction::Keep, "keep", false, true},
    {DeltaAction::Delete, "delete", true, false},
};

// Splits at the first fields - 1 tabs: "a\tb\tc\td" with 3 fields gives "a", "b" and "c\td". Too
// few tabs give fewer parts, which the caller detects by the count.
std::vector<std::string> SplitTabs(const std::string& line, std::size_t fields) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (parts.size() + 1 < fields) {
        const std::size_t tab = line.find('\t', at);
        if (tab == std::string::npos) break;
        parts.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    parts.push_back(line.substr(at));  // the path, blanks and tabs included
    return parts;
}

// from_chars skips no blanks and takes no plus sign, and the end test refuses trailing characters,
// so "", " 12" and "12x" all fail.
bool ReadSize(const std::string& text, std::int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Upper-case digits are refused, so a hash has a single spelling and can be compared as a string.
bool IsSha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The size and hash fields of one side: "- -" when the action has no such file.
bool ReadSide(const std::string& size, const std::string& hash, bool present,
              std::int64_t& sizeOut, std::string& hashOut) {
    if (!present) return size == "-" && hash == "-";
    if (!ReadSize(size, sizeOut) || !IsSha256(hash)) return false;
    hashOut = hash;
    return true;
}

std::optional<DeltaEntry> ParseEntry(const std::string& line) {
    const std::vector<std::string> f = SplitTabs(line, 7);
    if (f.size() != 7) return std::nullopt;
    const ActionName* action = nullptr;
    for (const ActionName& known : kActions)
        if (f[0] == known.Name) action = &known;
    if (!action) return std::nullopt;
    DeltaEntry entry;
    entry.Action = action->Action;
    if (action->HasNew) {
        // The mode is octal without a prefix: "755" is read as 493. Values above 07777 are
        // refused, and a delete line must hold "-" instead.
        unsigned mode = 0;
        const auto [end, error] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), mode, 8);
        if (error != std::errc() || end != f[1].data() + f[1].size() || f[1].empty() ||
            mode > 07777)
            return std::nullopt;
        entry.Mode = mode;
    } else if (f[1] != "-") {
        return std::nullopt;
    }
    if (!ReadSide(f[2], f[3], action->HasOld, entry.OldSize, entry.OldSha256) ||
        !ReadSide(f[4], f[5], action->HasNew, entry.NewSize, entry.NewSha256))
        return std::nullopt;
    // A path that is not already in normal form is refused, not rewritten. That lets the duplicate
    // check in ParseDeltaManifest compare plain strings.
    if (!StaysInside(f[6]) || NormalisedRelative(f[6]) != f[6]) return std::nullopt;
    entry.Path = f[6];
    return entry;
}

// The empty hash marks the side as absent; the size is not consulted.
std::string Side(std::int64_t size, const std::string& hash) {
    return hash.empty() ? "-\t-" : std::to_string(size) + "\t" + hash;
}

}  // namespace

std::optional<TDeltaManifest> ParseDeltaManifest(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine) {
        error = "line 1 is not \"" + std::string(kFirstLine) + "\"";
        return std::nullopt;
    }
    TDeltaManifest manifest;
    std::set<std::string> paths;
    // Numbering starts at 2 because the first line is already consumed. A blank line is refused
    // like any other non-entry.
    for (int number = 2; std::getline(lines, line); ++number) {
        const std::string where = "line " + std::to_string(number);
        // Once From is set, a second "from" line falls through to ParseEntry, which knows no such
        // action, and is reported as an error. The same holds for "to".
        if (line.starts_with("from ") && manifest.From.empty()) {
            manifest.From = line.substr(5);
        } else if (line.starts_with("to ") && manifest.To.empty()) {
            manifest.To = line.substr(3);
        } else if (std::optional<DeltaEntry> entry = ParseEntry(line)) {
            if (!paths.insert(entry->Path).second) {
                error = where + " names \"" + entry->Path + "\" a second time";
                return std::nullopt;
            }
            manifest.Entries.push_back(std::move(*entry));
        } else {
            error = where + " is not an entry of a delta manifest";
            return std::nullopt;
        }
    }
    // A "from " line with nothing after it leaves From empty and so counts as missing.
    if (manifest.From.empty() || manifest.To.empty()) {
        error = "the \"from\" or the \"to\" line is missing";
        return std::nullopt;
    }
    return manifest;
}

// Writes entries in the order given. A kept file of mode 0644 and 12 bytes becomes "keep", "644",
// "-", "-", "12", its hash and its path, joined by tabs.
std::string DeltaManifestText(const TDeltaManifest& manifest) {
    std::string text = std::string(kFirstLine) + "\nfrom " + manifest.From + "\nto " +
                       manifest.To + "\n";
    for (const DeltaEntry& entry : manifest.Entries) {
        for (const ActionName& known : kActions)
            if (known.Action == entry.Action) text += known.Name;
        // The "-" stays for a deletion. to_chars writes no terminator, so one byte is held back
        // for it.
        char mode[8] = "-";
        if (entry.Action != DeltaAction::Delete) {
            const auto [end, ignored] = std::to_chars(mode, mode + sizeof mode - 1, entry.Mode, 8);
            *end = '\0';
        }
        text += "\t" + std::string(mode) + "\t" + Side(entry.OldSize, entry.OldSha256) + "\t" +
                Side(entry.NewSize, entry.NewSha256) + "\t" + entry.Path + "\n";
    }
    return text;
}

// For "bin/tool" the names are "patch/bin/tool.zst" and "add/bin/tool"; the two prefixes keep
// patches and whole files from colliding.
std::string PatchEntryName(const std::string& path) { return "patch/" + path + ".zst"; }
std::string AddedEntryName(const std::string& path) { return "add/" + path; }
