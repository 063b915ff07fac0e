// Fuzz target of the profile reader and writer: reads the bytes as a profile file, writes a
// key as the updater writes the installed version, and reads the file back. The new value
// must read back, and every other key of the sections looked at must keep its value.

#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ProfileFile.h"

namespace {

// Sections the program reads, and names the seeds use.
constexpr const char* kSections[] = {"RenewWarden", "application", "server", "release", "s"};
constexpr const char* kKeys[] = {"version", "k", "New Key", "filename1"};

using Snapshot = std::vector<std::vector<std::pair<std::string, std::string>>>;

Snapshot Read(const TProfileFile& file) {
    Snapshot snapshot;
    for (const char* section : kSections) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = rw::fuzz::Bytes(data, size);
    const std::string path = rw::fuzz::ScratchFile("profile.ini", text);
    const TProfileFile before(path);
    (void)before.ReadInteger("application", "process_priority", 2);
    (void)before.ReadBool("application", "check_release", true);

    // Which section and key to write, from the input's size, so the fuzzer explores each.
    const char* section = kSections[size % std::size(kSections)];
    const char* key = kKeys[(size / std::size(kSections)) % std::size(kKeys)];
    const std::string value = "2.0." + std::to_string(size);
    rw::fuzz::Check(WriteProfileString(path, section, key, value), "the write failed");

    const TProfileFile after(path);
    rw::fuzz::Check(after.ReadString(section, key, "") == value, "the value written is lost");
    // Every other key keeps its value; the written key joins its section.
    Snapshot expected = Read(before);
    Snapshot actual = Read(after);
    for (size_t s = 0; s < std::size(kSections); ++s) {
        if (!SameName(kSections[s], section)) continue;
        std::erase_if(expected[s], [&](const auto& entry) { return SameName(entry.first, key); });
        std::erase_if(actual[s], [&](const auto& entry) { return SameName(entry.first, key); });
    }
    rw::fuzz::Check(expected == actual, "writing a key changed another");
    return 0;
}
