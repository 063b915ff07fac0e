// The control words the RTF reader acts on, and the code pages of font character sets.
#pragma once

#include <string_view>

enum class RtfWord {
    Unknown,
    // destinations
    FontTable,
    ColourTable,
    SkipDestination,
    UnicodeAlternative,
    UnicodePair,
    Footnote,
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    UnicodeSkip,
    Unicode,
    Binary,
    // font table
    Font,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    // character format
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Capitals,
    SmallCapitals,
    Superscript,
    Subscript,
    NoSuperSub,
    Plain,
    FontSize,
    Colour,
    // paragraph
    Par,
    Line,
    Tab,
    Pard,
    AlignLeft,
    AlignCentre,
    AlignRight,
    AlignJustify,
    Cell,
    Row,
    // special characters
    FootnoteMark,
    EmDash,
    EnDash,
    Bullet,
    LeftQuote,
    RightQuote,
    LeftDoubleQuote,
    RightDoubleQuote,
    EmSpace,
    EnSpace,
    QuarterSpace,
};

// The meaning of a control word's name; Unknown for every word the reader ignores.
RtfWord LookUpRtfWord(std::string_view name);

// Code page value for fonts with the symbol character set: their bytes are glyph numbers.
inline constexpr int kRtfSymbolCodePage = -2;

// The code page of a font's \fcharset; 0 for the document's own.
int CodePageOfRtfCharset(int charset);
