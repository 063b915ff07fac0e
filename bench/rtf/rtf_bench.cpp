// Times the RTF reader and the rich-text box on large, noisy generated documents of growing
// size, and prints the time per megabyte for each: a reader that stays linear keeps that
// figure flat as the document grows. Run by hand: `cmake --build build --target bench_rtf`.
#include <QApplication>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <string>

#include "documents/RtfReader.h"
#include "platform/qt/RichTextLoader.h"

namespace {

// What word processors write: every run wrapped in revision and language marks, fields,
// list bullets, tables, pictures as long hex blobs, and text escaped byte by byte.
std::string NoisyDocument(int paragraphs) {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fcharset0 Calibri;}{\\f2\\fcharset204 Arial Cyr;}}"
        "{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"
        "{\\*\\rsidtbl \\rsid1\\rsid2\\rsid3}{\\info{\\author Someone}}\n";
    for (int p = 0; p < paragraphs; ++p) {
        rtf +=
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault"
            "\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 ";
        if (p % 7 == 0) rtf += "{\\listtext\\pard\\plain \\f3\\fs22 \\'b7\\tab}\\ls1\\ilvl0 ";
        for (int w = 0; w < 40; ++w) {
            rtf +=
                "\\rtlch\\fcs1 \\af0\\afs22 \\ltrch\\fcs0 \\f1\\fs22\\lang1033\\langfe1033"
                "\\langnp1033\\insrsid" +
                std::to_string(p * 40 + w) + " ";
            if (w % 5 == 0) rtf += "{\\b ";
            rtf += "word" + std::to_string(w) + " caf\\'e9 \\u8364? ";
            if (w % 5 == 0) rtf += "}";
            if (w % 9 == 0) rtf += "{\\f2 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 }";
        }
        if (p % 11 == 0)
            rtf +=
                "{\\field{\\*\\fldinst {\\insrsid1 HYPERLINK \"http://example.org/\" }}"
                "{\\fldrslt {\\cf1\\ul the project pages}}}";
        if (p % 13 == 0) {
            rtf += "{\\*\\shppict{\\pict\\pngblip\\picw100\\pich100 ";
            for (int i = 0; i < 4000; ++i) rtf += "89504e470d0a1a0a";
            rtf += "}}";
        }
        if (p % 17 == 0)
            rtf += "\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl Engine\\cell 3.0\\cell\\row ";
        rtf += "\\par\n";
    }
    return rtf + "}";
}

// One endless paragraph whose format changes at every word, and text escaped byte by byte:
// the most runs a document can make of its size.
std::string OneParagraphOfRuns(int words) {
    std::string rtf = "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue255;}";
    for (int w = 0; w < words; ++w) {
        rtf += w % 2 ? "\\b0\\i\\cf1 " : "\\b\\i0\\cf0 ";
        rtf += "\\'77\\'6f\\'72\\'64 ";
    }
    return rtf + "}";
}

// One word without a blank: the box must break it anywhere, line after line.
std::string OneLongWord(int letters) {
    return "{\\rtf1\\ansi " + std::string(static_cast<size_t>(letters), 'x') + "}";
}

template <typename F>
double Seconds(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::printf("%10s %12s %14s %14s %14s\n", "MB", "control words", "read s/MB", "box s/MB",
                "text chars");
    for (const std::string& rtf :
         {NoisyDocument(250), NoisyDocument(1000), NoisyDocument(4000), OneParagraphOfRuns(25000),
          OneParagraphOfRuns(100000), OneParagraphOfRuns(400000), OneLongWord(250000),
          OneLongWord(1000000)}) {
        size_t controlWords = 0;
        for (char c : rtf) controlWords += c == '\\';
        const double mb = static_cast<double>(rtf.size()) / 1e6;
        size_t chars = 0;
        const double read = Seconds([&] { chars = ReadRtf(rtf)->PlainText().size(); });
        QTextEdit box;
        const double load = Seconds([&] { LoadRichText(box, rtf); });
        std::printf("%10.2f %12zu %14.3f %14.3f %14zu\n", mb, controlWords, read / mb, load / mb,
                    chars);
    }
    return 0;
}
