#include "platform/CodePage.h"

#include <iconv.h>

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
        out.append("\xEF\xBF\xBD");  // U+FFFD
        ++in;
        --inLeft;
        iconv(descriptor.handle, nullptr, nullptr, nullptr, nullptr);
    }
}
