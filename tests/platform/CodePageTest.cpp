#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePageConverter, HostileNumbersOfCodePagesShareTheAnsiPage) {
    CodePageConverter converter;
    std::string out;
    converter.AppendUtf8(out, "\xCF", 1251);
    EXPECT_EQ(out, "\xD0\x9F");
    for (int page = 100000; page < 101000; ++page) converter.AppendUtf8(out, "\xE9", page);
    EXPECT_LE(converter.OpenCodePages(), CodePageConverter::kMaxCodePages + 1);
    EXPECT_EQ(out.substr(out.size() - 2), "\xC3\xA9");  // read as the ANSI page

    // The pages already open keep converting as themselves.
    out.clear();
    converter.AppendUtf8(out, "\xCF", 1251);
    EXPECT_EQ(out, "\xD0\x9F");
}

}  // namespace
