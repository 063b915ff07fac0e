#include "platform/CodePage.h"

#include <iconv.h>

#include <cstdint>

#include <cerrno>
#include <string>

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

std::string IconvName(int codePage) {
    switch (codePage) {
        case 10000:
            return "MACINTOSH";
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        default:
            return "CP" + std::to_string(codePage);
    }
}

}  // namespace

struct CodePageConverter::Descriptor {
    iconv_t handle = kNoDescriptor;
    explicit Descriptor(int codePage) {
        handle = iconv_open("UTF-8", IconvName(codePage).c_str());
        if (handle == kNoDescriptor) handle = iconv_open("UTF-8", "CP1252");
    }
    ~Descriptor() {
        if (handle != kNoDescriptor) iconv_close(handle);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

CodePageConverter::CodePageConverter() = default;
CodePageConverter::~CodePageConverter() = default;

CodePageConverter::Descriptor& CodePageConverter::DescriptorFor(int codePage) {
    // Each page costs an open converter; a hostile document can name thousands of them.
    if (descriptors_.size() >= kMaxCodePages && !descriptors_.contains(codePage))
        codePage = kAnsiCodePage;
    auto& slot = descriptors_[codePage];
    if (!slot) slot = std::make_unique<Descriptor>(codePage);
    return *slot;
}

void CodePageConverter::AppendUtf8(std::string& out, std::string_view bytes, int codePage) {
    if (bytes.empty()) return;
    Descriptor& descriptor = DescriptorFor(codePage);
    if (descriptor.handle == kNoDescriptor) {
        out.append(bytes);
        return;
    }
    iconv(descriptor.handle, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(descriptor.handle, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a cut multi-byte character): mark it and go on after the byte.
        out.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        iconv(descriptor.handle, nullptr, nullptr, nullptr, nullptr);
    }
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        uint32_t min = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string TextBodyToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    CodePageConverter converter;
    converter.AppendUtf8(out, bytes, kAnsiCodePage);
    return out;
}
