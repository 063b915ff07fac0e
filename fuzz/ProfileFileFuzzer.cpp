// Fuzz target of the profile reader and writer: reads the bytes as a profile file, writes a
// key as the updater writes the installed version, and reads the file back. The new value
// must read back, and every other key of the sections looked at must keep its value.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "documents/ProfileFile.h"

namespace {

// Sections the program reads, and keys the seeds use.
constexpr const char* kSections[] = {"RenewWarden", "application", "server", "release", "s"};
constexpr const char* kKeys[] = {"version", "k", "New Key", "filename1"};

using Snapshot = std::vector<std::vector<std::pair<std::string, std::string>>>;

Snapshot Read(const TProfileFile& file, const std::vector<std::string>& sections) {
    Snapshot snapshot;
    for (const std::string& section : sections) {
        auto& entries = snapshot.emplace_back();
        for (const std::string& key : file.SectionKeys(section))
            entries.emplace_back(key, file.ReadString(section, key, "?"));
    }
    return snapshot;
}

// Names compare without surrounding blanks and without regard to ASCII case.
std::string Folded(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool SameName(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }

// The name of the file's last section header, where the writer meets the end of the file;
// "RenewWarden", which the updater writes, when there is none or it cannot be written.
std::string LastSection(std::string_view text) {
    std::string last = "RenewWarden";
    for (size_t begin = 0; begin < text.size();) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        std::string_view line = text.substr(begin, end - begin);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty() && line.front() == '[') {
            const std::string_view name = line.substr(1, line.find(']') - 1);
            if (name.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos &&
                !Folded(name).empty())
                last = std::string(name);
        }
        begin = end + 1;
    }
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = rw::fuzz::Bytes(data, size);
    const std::string path = rw::fuzz::ScratchFile("profile.ini", text);
    const TProfileFile before(path);
    (void)before.ReadInteger("application", "process_priority", 2);
    (void)before.ReadBool("application", "check_release", true);

    // The key to write, new or present, from the input's size.
    const std::string section = LastSection(text);
    const char* key = kKeys[size % std::size(kKeys)];
    const std::string value = "2.0." + std::to_string(size);
    std::vector<std::string> sections(std::begin(kSections), std::end(kSections));
    sections.push_back(section);
    rw::fuzz::Check(WriteProfileString(path, section, key, value), "the write failed");

    const TProfileFile after(path);
    rw::fuzz::Check(after.ReadString(section, key, "") == value, "the value written is lost");
    // Every other key keeps its value; the written key joins its section.
    Snapshot expected = Read(before, sections);
    Snapshot actual = Read(after, sections);
    for (size_t s = 0; s < sections.size(); ++s) {
        if (!SameName(sections[s], section)) continue;
        std::erase_if(expected[s], [&](const auto& entry) { return SameName(entry.first, key); });
        std::erase_if(actual[s], [&](const auto& entry) { return SameName(entry.first, key); });
    }
    rw::fuzz::Check(expected == actual, "writing a key changed another");
    return 0;
}
