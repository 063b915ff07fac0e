/*
 * Checks how SplitCommandLine cuts a line into words, and that it gives an empty optional when a
 * quote or escape is left open.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

// Quotes group characters but do not end a word: a"b c"d is the single word "ab cd", and "" is an
// empty word. Inside double quotes a backslash stays unless it escapes something, as in "C:\dir".
TEST(CommandLine, SplitsLikeAShellWithoutExpansion) {
    const struct {
        const char* line;
        Words expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog", {"prog"}},
        {"\"/opt/my app/prog\" ", {"/opt/my app/prog"}},
        {"prog a  b\tc", {"prog", "a", "b", "c"}},
        {"prog 'a b' \"c d\"", {"prog", "a b", "c d"}},
        {"prog a\\ b", {"prog", "a b"}},
        {"prog \"say \\\"hi\\\"\"", {"prog", "say \"hi\""}},
        {"prog \"C:\\dir\"", {"prog", "C:\\dir"}},
        {"prog '$HOME' \"$HOME\" * ~", {"prog", "$HOME", "$HOME", "*", "~"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\" ''", {"prog", "", ""}},
        {"prog; rm -rf x", {"prog;", "rm", "-rf", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto words = SplitCommandLine(c.line);
        // An empty or blank line succeeds with no words, which differs from the empty optional of
        // a refusal.
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(*words, c.expected);
    }
}

TEST(CommandLine, RefusesUnterminatedQuotes) {
    for (const char* line : {"prog \"open", "prog 'open", "prog trailing\\"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(SplitCommandLine(line).has_value());
    }
}

}  // namespace
