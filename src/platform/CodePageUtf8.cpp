// The code-page service's UTF-8 checks and repairs, the same on every system.
#include "platform/CodePage.h"

#include <cstdint>

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The sequence at the start of non-empty bytes: a well-formed character, or the maximal
// ill-formed part there (at least one byte), which counts as one replacement.
struct Utf8Sequence {
    size_t length;
    bool valid;
};

Utf8Sequence NextUtf8Sequence(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true};
    size_t extra = 0;
    // The range of the second byte; the ones after it are always 80..BF. The narrower
    // ranges shut out overlong forms (E0, F0), surrogates (ED) and code points above
    // U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (size_t k = 1; k <= extra; ++k) {
        if (k >= bytes.size()) return {k, false};
        const unsigned char next = byte(k);
        const bool fits = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!fits) return {k, false};
    }
    return {extra + 1, true};
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Sequence next = NextUtf8Sequence(bytes.substr(i));
        if (!next.valid) return false;
        i += next.length;
    }
    return true;
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Sequence next = NextUtf8Sequence(bytes.substr(i));
        if (next.valid) {
            out.append(bytes.substr(i, next.length));
        } else {
            out.append(kReplacementCharacter);
        }
        i += next.length;
    }
    return out;
}

std::string TextBodyToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    CodePageConverter converter;
    converter.AppendUtf8(out, bytes, kAnsiCodePage);
    return out;
}
