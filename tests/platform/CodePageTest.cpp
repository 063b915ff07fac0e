/*
 * Checks how bytes in a code page become UTF-8 and how ill-formed UTF-8 is repaired. The first
 * test keeps one CodePageConverter throughout, because the limit on open pages concerns the state
 * it holds between calls. The second runs one table through replacement, validation and conversion
 * from kUtf8CodePage, which must agree.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePageConverter, HostileNumbersOfCodePagesShareTheAnsiPage) {
    CodePageConverter converter;
    std::string out;
    // Byte 0xCF is U+041F in code page 1251, hence D0 9F in UTF-8.
    converter.AppendUtf8(out, "\xCF", 1251);
    EXPECT_EQ(out, "\xD0\x9F");
    for (int page = 100000; page < 101000; ++page) converter.AppendUtf8(out, "\xE9", page);
    EXPECT_LE(converter.OpenCodePages(), CodePageConverter::kMaxCodePages + 1);
    EXPECT_EQ(out.substr(out.size() - 2), "\xC3\xA9");  // read as the ANSI page

    // The pages already open keep converting as themselves.
    out.clear();
    // AppendUtf8 adds to the string, so it had to be emptied before the exact comparison.
    converter.AppendUtf8(out, "\xCF", 1251);
    EXPECT_EQ(out, "\xD0\x9F");
}

TEST(Utf8, IllFormedPartsBecomeOneReplacementEach) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // E2 82 is a proper start of a character and becomes one replacement; in ED A0 80 the A0 may
    // not follow ED, so each byte gets its own.
    const Case cases[] = {
        {"plain caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x8A",
         "plain caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x8A"},
        {"\xF6\xBA\xBA\xBA", r + r + r + r},         // no such lead byte
        {"a\xF4\x90\x80\x80", "a" + r + r + r + r},  // above U+10FFFF
        {"\xED\xA0\x80z", r + r + r + "z"},          // a surrogate
        {"\xC0\xAF", r + r},                         // overlong "/"
        {"\xE0\x80\x80", r + r + r},                 // overlong
        {"\xE2\x82", r},                             // cut at the end: one part
        {"\xE2\x82x\xE2", r + "x" + r},
        {"\x80\xBF", r + r},  // stray continuation bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(ReplaceInvalidUtf8(c.bytes), c.text);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.text);
        EXPECT_TRUE(IsValidUtf8(c.text));
        std::string converted;
        CodePageConverter().AppendUtf8(converted, c.bytes, kUtf8CodePage);
        EXPECT_EQ(converted, c.text);
    }
}

}  // namespace
