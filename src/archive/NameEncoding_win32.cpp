// NameEncoding (the engine's CodePages unit) through the system's code pages.
#include <windows.h>

#include <string>

#include "archive/NameEncoding.h"

namespace rw::archive {
namespace {

constexpr UINT kAnsi = 1252;
constexpr UINT kOem = 437;

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::wstring ToUtf16(std::string_view bytes, UINT codePage) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

// A character the page lacks becomes '?', with no best-fit look-alike, as iconv does.
std::string FromUtf16(std::wstring_view wide, UINT codePage) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
    const int length =
        WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, fallback,
                        nullptr);
    return bytes;
}

}  // namespace

std::string NameToArchiveBytes(std::string_view utf8Name, bool oem) {
    if (IsAscii(utf8Name)) return std::string(utf8Name);
    const std::string ansi = FromUtf16(ToUtf16(utf8Name, CP_UTF8), kAnsi);
    if (!oem) return ansi;
    // The ANSI form goes to OEM character by character, as the system's conversion does.
    return FromUtf16(ToUtf16(ansi, kAnsi), kOem);
}

std::string ArchiveBytesToName(std::string_view bytes, bool oem) {
    if (IsAscii(bytes)) return std::string(bytes);
    std::string ansi(bytes);
    if (oem) ansi = FromUtf16(ToUtf16(bytes, kOem), kAnsi);
    return FromUtf16(ToUtf16(ansi, kAnsi), CP_UTF8);
}

}  // namespace rw::archive
