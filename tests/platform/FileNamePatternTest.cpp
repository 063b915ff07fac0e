/*
 * Runs MatchesShellPattern over a table of names and patterns, with and without regard to case. A
 * pattern has to cover the whole name, so "v?" takes "v1" but not "v10".
 */
#include "platform/FileNamePattern.h"

#include <gtest/gtest.h>

TEST(FileNamePattern, MatchesLikeTheShell) {
    struct Case {
        const char* name;
        const char* pattern;
        bool ignoreCase;
        bool matches;
    };
    // The last row can't match, since the name ends in "b" and the pattern in "c"; a matcher that
    // tried every way to share the letters among the stars would take very long to find out.
    const Case cases[] = {
        {"app.desktop", "*.desktop", false, true},
        {".hidden.desktop", "*.desktop", false, true},  // names are single segments
        {"app.desktop.bak", "*.desktop", false, false},
        {"App.LNK", "*.lnk", false, false},
        {"App.LNK", "*.lnk", true, true},
        {"v1", "v?", false, true},
        {"v10", "v?", false, false},
        {"old-3", "old-[0-9]", false, true},
        {"old-x", "old-[!0-9]", false, true},
        {"old-5", "old-[^0-9]", false, false},
        {"Cache", "[a-c]ache", true, true},
        {"a*b", "a\\*b", false, true},
        {"axb", "a\\*b", false, false},
        {"[x", "[x", false, true},  // an unclosed set is a literal "["
        {"", "*", false, true},
        {"abc", "", false, false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesShellPattern(c.name, c.pattern, c.ignoreCase), c.matches)
            << c.name << " ~ " << c.pattern;
}
