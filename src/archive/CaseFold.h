#pragma once
// Case folding for name comparisons that ignore case (wildcards, the name index).
// Covers ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; other characters compare as
// they are. Pure functions, no locale.

#include <string>
#include <string_view>

namespace rw::archive {

std::u32string ToUpperU32(std::string_view utf8);
std::string ToLowerUtf8(std::string_view utf8);

}  // namespace rw::archive
