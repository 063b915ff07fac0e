// Reader of Rich Text Format documents such as release notes written by word processors
// or by hand. Pure: no windows, no files; the caller hands in the bytes.
//
// What it keeps: the visible text in UTF-8, split into paragraphs of runs that carry bold,
// italic, underline, strike-out, small capitals, raised or lowered position, size, colour
// and font name; text in capitals (\caps) is given in upper case. What it drops: hidden
// text, pictures, document properties, style and list tables, field instructions, the
// fallback copy of nested tables and every destination it does not know. Tables come out as
// cells separated by tabs, one row a line. Footnotes follow the text, in their order, each
// opening with its mark; in the text, an automatic mark is the footnote's number.
//
// Hostile input is expected: nesting depth, \bin lengths and control-word parameters are
// bounded, and a truncated or unbalanced document yields what was read so far. The time
// taken grows linearly with the input size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RtfVerticalPosition { Normal, Superscript, Subscript };

struct RtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool smallCapitals = false;  // lower-case letters shown as small capitals
    RtfVerticalPosition position = RtfVerticalPosition::Normal;
    int halfPoints = 0;              // 0: not given, the box's own size applies
    std::optional<uint32_t> colour;  // 0xRRGGBB; none: the box's own text colour
    std::string fontName;            // empty: the box's own font

    bool operator==(const RtfCharFormat&) const = default;
};

struct RtfRun {
    std::string text;  // UTF-8; may hold '\t' and U+2028 (line break inside a paragraph)
    RtfCharFormat format;
};

enum class RtfAlignment { Left, Centre, Right, Justify };

struct RtfParagraph {
    std::vector<RtfRun> runs;
    RtfAlignment alignment = RtfAlignment::Left;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;

    // The text a reader sees: paragraphs joined by '\n', line breaks as '\n'.
    std::string PlainText() const;
};

// True when the body starts like an RTF document ("{\rtf").
bool LooksLikeRtf(std::string_view body);

// Reads an RTF document. Nothing when the body does not start with "{\rtf"; the caller then
// shows it as plain text.
std::optional<RtfDocument> ReadRtf(std::string_view body);
