// Control words the RTF reader knows only by name, and the code pages of font character sets.
#pragma once

#include <span>
#include <string_view>

// Every kind of underline (dotted, double, wave, ...): each shows as an underline.
std::span<const std::string_view> RtfUnderlineWords();

// Destinations whose content a reader of the document does not see (style sheets, pictures,
// document properties, field instructions, ...); \nonesttables holds the text of nested
// tables again, for readers that cannot show them.
std::span<const std::string_view> RtfSkippedDestinations();

// Code page value for fonts with the symbol character set: their bytes are glyph numbers.
inline constexpr int kRtfSymbolCodePage = -2;

// The code page of a font's \fcharset; 0 for the document's own.
int CodePageOfRtfCharset(int charset);
