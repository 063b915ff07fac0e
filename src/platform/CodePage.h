// Conversion of 8-bit text in a Windows code page to UTF-8 (iconv, or the system on Windows).
// Pure and single-threaded: one converter belongs to one caller.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

// Windows' ANSI code page, the one the program's texts are in.
inline constexpr int kAnsiCodePage = 1252;
// Windows' number for UTF-8 used as a code page.
inline constexpr int kUtf8CodePage = 65001;

class CodePageConverter {
  public:
    CodePageConverter();
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    // Appends the UTF-8 form of bytes in the code page to out; what it appends is always
    // well-formed UTF-8. A code page iconv does not know is read as the ANSI page; a byte that
    // does not convert becomes U+FFFD, and so does each ill-formed part of bytes given in the
    // UTF-8 page (65001). Real text uses a handful of pages: beyond kMaxCodePages distinct
    // ones, the ANSI page is used.
    void AppendUtf8(std::string& out, std::string_view bytes, int codePage);

    static constexpr size_t kMaxCodePages = 32;
    // How many converters are open, for the bound above.
    size_t OpenCodePages() const { return descriptors_.size(); }

  private:
    struct Descriptor;
    Descriptor& DescriptorFor(int codePage);
    std::map<int, std::unique_ptr<Descriptor>> descriptors_;
};

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates or code points
// above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The bytes as well-formed UTF-8: each maximal ill-formed part (a stray byte, a cut or
// overlong sequence, a surrogate, a code point above U+10FFFF) becomes one U+FFFD, the way
// Unicode recommends, so every reader shows the same replacement characters.
std::string ReplaceInvalidUtf8(std::string_view bytes);

// A text body from a server: kept as it is when it is valid UTF-8, else read in the ANSI page.
std::string TextBodyToUtf8(std::string_view bytes);
