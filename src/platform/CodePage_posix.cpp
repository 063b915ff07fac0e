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
        case 20127:
            return "ASCII";
        default:
            return "CP" + std::to_string(codePage);
    }
}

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
    // iconv passes ill-formed UTF-8 on unchanged (F6 BA BA BA, code points beyond U+10FFFF).
    if (codePage == kUtf8CodePage) {
        out.append(ReplaceInvalidUtf8(bytes));
        return;
    }
    Descriptor& descriptor = DescriptorFor(codePage);
    if (descriptor.handle == kNoDescriptor) {
        out.append(ReplaceInvalidUtf8(bytes));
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
        out.append(kReplacementCharacter);
        ++in;
        --inLeft;
        iconv(descriptor.handle, nullptr, nullptr, nullptr, nullptr);
    }
}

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
