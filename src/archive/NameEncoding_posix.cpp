// NameEncoding (the engine's CodePages unit) through iconv.
#include <errno.h>
#include <iconv.h>

#include <stdexcept>

#include "archive/NameEncoding.h"

namespace rw::archive {
namespace {

// Owns one iconv descriptor.
class IconvHandle {
  public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~IconvHandle() { iconv_close(cd_); }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // Converts in whole; an input character without a form in the target becomes '?'.
    // On a failure one input character is skipped: one byte, or one UTF-8 sequence.
    std::string Convert(std::string_view in, bool inputIsUtf8) {
        std::string out;
        out.reserve(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buffer[1024];
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t rc = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: replace one input character and go on.
            out += '?';
            std::size_t skip = 1;
            if (inputIsUtf8) {
                const auto lead = static_cast<unsigned char>(*src);
                skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                while (skip > 1 && skip > left) --skip;
            }
            src += skip;
            left -= skip;
        }
        return out;
    }

  private:
    iconv_t cd_;
};

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string NameToArchiveBytes(std::string_view utf8Name, bool oem) {
    if (IsAscii(utf8Name)) return std::string(utf8Name);
    std::string ansi = IconvHandle("CP1252", "UTF-8").Convert(utf8Name, true);
    if (!oem) return ansi;
    // The ANSI form goes to OEM character by character, as the system's conversion does.
    const std::string wide = IconvHandle("UTF-8", "CP1252").Convert(ansi, false);
    return IconvHandle("CP437", "UTF-8").Convert(wide, true);
}

std::string ArchiveBytesToName(std::string_view bytes, bool oem) {
    if (IsAscii(bytes)) return std::string(bytes);
    std::string ansi(bytes);
    if (oem) {
        const std::string wide = IconvHandle("UTF-8", "CP437").Convert(bytes, false);
        ansi = IconvHandle("CP1252", "UTF-8").Convert(wide, true);
    }
    return IconvHandle("UTF-8", "CP1252").Convert(ansi, false);
}

}  // namespace rw::archive
