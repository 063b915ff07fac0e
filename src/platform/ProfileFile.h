// Profile (INI) files read and written with the rules the program's settings rely on:
// section and key names compared without regard to ASCII case and surrounding blanks, the
// first occurrence of a section or key wins, blanks and one pair of quotes around a value
// dropped, values cut at 2047 characters, keys before the first section in no section.
//
// A TProfileFile is a snapshot of the file taken at construction; it touches the disk only
// there. Reading it and every look-up take time linear in the file's size, whatever its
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

    // Reads the file; a missing or unreadable file reads as empty.
    explicit TProfileFile(const std::string& path);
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
// False when the file cannot be written, or when the section, key or value holds a line
// break or a zero byte, which would change the file's structure.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);
