#pragma once
// NameEncoding (the engine's CodePages unit): name conversions between the UTF-8 names of
// this engine and the byte forms stored in archives: the ANSI code page (CP1252), the OEM
// code page (CP437) and UTF-16LE.
// Characters a code page lacks become '?'. Thread-safe: each call owns its converters.

#include <cstdint>
#include <string>
#include <string_view>

namespace rw::archive {

// UTF-8 name -> bytes as written into a record: ANSI, then OEM when oem is true.
std::string NameToArchiveBytes(std::string_view utf8Name, bool oem);
// Bytes of a record -> UTF-8 name: OEM to ANSI when oem is true, then to UTF-8.
std::string ArchiveBytesToName(std::string_view bytes, bool oem);

// UTF-8 <-> UTF-16 code units. Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
bool IsValidUtf8(std::string_view bytes);

}  // namespace rw::archive
