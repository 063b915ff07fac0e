// Profile (INI) files read and written with the rules the program's settings rely on:
// section and key names compared without regard to ASCII case and surrounding blanks, the
// first occurrence of a section or key wins, blanks and one pair of quotes around a value
// dropped, values cut at 2047 characters, keys before the first section in no section, a line
// whose first non-blank character is ";" a comment. A ";" after a value is part of it.
//
// A TProfileFile is a snapshot of the file taken at construction; it touches the disk only
// there, and reads nothing but a regular file of at most MaxFileBytes. Reading it takes time
// and memory linear in the file's size, and a look-up time linear in the name's, whatever the
// number of sections and keys. WriteProfileString rewrites a file in place of the Windows
// profile writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TProfileFile {
  public:
    // Longest value handed out; longer values are cut.
    static constexpr std::size_t MaxValueLength = 2047;

    // Profile files are a few kilobytes; an application's own configuration file may keep
    // lists in it, so this is far beyond any real one, yet small enough that reading one at
    // every start costs milliseconds and megabytes. A file past it is not read at all: a
    // FIFO or gigabytes of line breaks put there by anyone must not stall or exhaust a start.
    static constexpr std::size_t MaxFileBytes = 4 * 1024 * 1024;

    // Reads the file; one that is missing, unreadable, not a regular file or larger than
    // MaxFileBytes reads as empty.
    explicit TProfileFile(const std::string& path);
    // Reads the file; nullopt when it is missing, unreadable, not a regular file or larger
    // than MaxFileBytes, with `why` (when given) saying which, for a message after its path:
    // "is not a regular file".
    static std::optional<TProfileFile> Load(const std::string& path, std::string* why);
    // Parses text already in memory.
    static TProfileFile FromText(std::string_view text);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else (empty included) gives
    // the fallback.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // An integer: 0 is false, any other integer true, anything else the fallback.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // True when a header line names the section, whether or not keys follow it.
    bool HasSection(std::string_view section) const;
    // True when the section holds the key, whatever its value (an empty one included).
    bool HasKey(std::string_view section, std::string_view key) const {
        return Find(section, key).has_value();
    }
    // True when the section holds at least one key: an empty section counts as absent.
    bool SectionHasKeys(std::string_view section) const;
    // The section's key names in file order, first occurrences only.
    std::vector<std::string> SectionKeys(std::string_view section) const;

  private:
    struct Entry {
        std::string key;    // as written, blanks dropped
        std::string value;  // blanks and quotes dropped, cut
    };
    // Only first occurrences are ever read, so only they are kept; the index maps a folded
    // name (blanks dropped, ASCII lower case) to its entry.
    struct Section {
        std::vector<Entry> entries;  // file order
        std::unordered_map<std::string, std::size_t> index;
    };

    TProfileFile() = default;
    const Section* FindSection(std::string_view name) const;
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Keys before the first header are not kept.
    std::unordered_map<std::string, Section> sections_;  // by folded name
};

// Parses a profile integer; nullopt for anything that is not one.
std::optional<int32_t> ParseProfileInteger(std::string_view text);

// Writes key=value into the section: replaces the first occurrence of the key in place,
// else adds the key at the end of the section, else appends the section; creates a missing
// file. Every other byte of the file stays. The file is replaced atomically.
// False when the file cannot be written, when what stands at the path is not a regular file
// or is larger than TProfileFile::MaxFileBytes, or when the section, key or value holds a
// line break or a zero byte, which would change the file's structure.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);
