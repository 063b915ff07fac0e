// Whole-file reads and writes for tests, and the two questions tests ask of a path. The one
// file helper of the tests; the code under test keeps its own file functions.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

// The file's bytes; empty when it does not exist or cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes, creating the folders on the way and replacing a read-only file, then
// gives the file `mode`. Throws when it cannot, so a test fails where its setup did.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes,
                      unsigned mode = 0644) {
    namespace fs = std::filesystem;
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::error_code ignored;  // a read-only file left by an earlier step
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    std::error_code error;
    fs::permissions(path, static_cast<fs::perms>(mode), error);
    if (!out || error) throw std::runtime_error("cannot write " + path.string());
}

// True when anything is at the path, a dangling link included.
inline bool Exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The permission bits of the entry itself (a link is not followed); 0 when there is none.
inline unsigned ModeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::exists(status)) return 0;
    return static_cast<unsigned>(status.permissions()) & 07777;
}
