/*
 * Folds the case of UTF-8 text by turning it into code points through UTF-16 and mapping each code
 * point to exactly one other, so the number of characters stays the same. The upper-case result is
 * left as code points; the lower-case one is encoded again by the same route backwards.
 */
#include "archive/CaseFold.h"

#include "archive/NameEncoding.h"

namespace rw::archive {
namespace {

std::u32string DecodeUtf8(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    std::u32string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out += c;
    }
    return out;
}

char32_t Upper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c < 0x80) return c;
    // 0xF7 is the division sign, which sits among the letters but has no capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        // Upper and lower case alternate here, but in these two ranges the capital is the odd
        // code: 0x13A goes to 0x139, while 0x101 goes to 0x100.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    // Final sigma, 0x3C2, stays as it is, since the code 32 below it is unassigned.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

char32_t Lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Must come before the range test below, which would turn the even code 0x178 into 0x179.
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::string EncodeUtf8(const std::u32string& s) {
    std::u16string units;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            // The reverse of the joining in DecodeUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give 0xD83D and lower ten 0xDE00.
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return Utf16ToUtf8(units);
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::u32string ToUpperU32(std::string_view utf8) {
    std::u32string s = DecodeUtf8(utf8);
    for (char32_t& c : s) c = Upper(c);
    return s;
}

std::string ToLowerUtf8(std::string_view utf8) {
    // ASCII names skip the conversions; the result is the same as by the long way.
    if (IsAscii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    std::u32string s = DecodeUtf8(utf8);
    for (char32_t& c : s) c = Lower(c);
    return EncodeUtf8(s);
}

}  // namespace rw::archive
