// Fuzz target of the RTF reader: reads the bytes as release notes are read, and holds the
// reader to its promise of UTF-8 text and font names.

#include "FuzzSupport.h"
#include "documents/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = rw::fuzz::Bytes(data, size);
    const auto document = ReadRtf(body);
    rw::fuzz::Check(document.has_value() == LooksLikeRtf(body), "ReadRtf and LooksLikeRtf differ");
    if (!document) return 0;
    for (const RtfParagraph& paragraph : document->paragraphs)
        for (const RtfRun& run : paragraph.runs) {
            rw::fuzz::Check(rw::fuzz::IsWellFormedUtf8(run.text), "text that is not UTF-8");
            rw::fuzz::Check(rw::fuzz::IsWellFormedUtf8(run.format.fontName),
                            "a font name that is not UTF-8");
        }
    rw::fuzz::Check(rw::fuzz::IsWellFormedUtf8(document->PlainText()), "plain text not UTF-8");
    return 0;
}
