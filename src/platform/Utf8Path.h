// Paths inside the program are UTF-8 strings on every system. std::filesystem and the file
// streams take a plain string in the system's narrow encoding, which on Windows is the ANSI
// code page, not UTF-8: a path that comes as a string enters them through Utf8Path. (A
// path's string() gives UTF-8 back on both systems.) Pure; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
