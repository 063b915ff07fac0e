#include "platform/CodePage.h"

#include <windows.h>

#include <string>

#include "platform/WideText.h"

struct CodePageConverter::Descriptor {
    UINT codePage;
    explicit Descriptor(int page)
        : codePage(IsValidCodePage(static_cast<UINT>(page)) ? static_cast<UINT>(page)
                                                             : kAnsiCodePage) {}
};

CodePageConverter::CodePageConverter() = default;
CodePageConverter::~CodePageConverter() = default;

CodePageConverter::Descriptor& CodePageConverter::DescriptorFor(int codePage) {
    // Real text names a handful of pages; a hostile document can name thousands of them.
    if (descriptors_.size() >= kMaxCodePages && !descriptors_.contains(codePage))
        codePage = kAnsiCodePage;
    auto& slot = descriptors_[codePage];
    if (!slot) slot = std::make_unique<Descriptor>(codePage);
    return *slot;
}

void CodePageConverter::AppendUtf8(std::string& out, std::string_view bytes, int codePage) {
    if (bytes.empty()) return;
    if (codePage == kUtf8CodePage) {
        out.append(ReplaceInvalidUtf8(bytes));
        return;
    }
    const UINT page = DescriptorFor(codePage).codePage;
    // One byte at most makes one UTF-16 unit in these pages, more only for the double-byte
    // ones; the system replaces what does not convert with U+FFFD or the page's default.
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        out.append(ReplaceInvalidUtf8(bytes));
        return;
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, bytes.data(), size, wide.data(), length);
    out.append(FromWide(wide));
}
