// Tables of the rules that turn masks and paths into patterns and stored names.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "archive/Masks.h"

namespace rw::archive {
namespace {

// Checks mask and path rules by running tables of inputs and expected results, with the failing
// row put into the failure trace. Wildcard matching gets two further checks: a comparison with a
// slow recursive matcher over generated short strings, and a long input that a costly matcher
// could not finish. The tests share no mutable state, so they can run in any order. MatchCase
// serves two tables, and its pattern is a whole mask in the second.
struct MatchCase {
    const char* name;
    const char* pattern;
    bool expected;
};

TEST(MaskRules, WildcardMatch) {
    const MatchCase cases[] = {
        {"anything.at.all", "*.*", true},
        {"readme.txt", "*.txt", true},
        {"README.TXT", "*.txt", true},
        {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},
        {"a", "a*", true},
        {"a", "a**", false},  // only a lone "*" matches an empty rest
        {"sub\\x.dll", "*.dll", true},
        {"sub/x.dll", "sub?x.dll", true},
        {"abc", "*.", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"abc", "a?c", true},
        {"abc", "*c", true},
        {"abc", "*b", false},
        {"\xC3\x84rger.txt", "\xC3\xA4*", true},  // letters beyond ASCII ignore case too
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const MatchCase& c : cases) {
        // All rows fail at the same source line, so the trace is what tells which row broke.
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.expected);
    }
}

// The wildcard rule word for word, tried at every position: slow, but plainly the rule.
bool RuleMatch(std::string_view name, std::string_view pattern) {
    // Must come before the empty-name check, since a lone star is the one non-empty pattern that
    // matches an empty name. For "a" against "a**" the letters pair off, "**" is left against
    // nothing, and the next line returns false.
    if (pattern == "*") return true;
    if (name.empty()) return pattern.empty();
    if (pattern.empty()) return false;
    if (pattern.front() == '*') {
        // The star takes k characters but never the whole name, so whatever follows it has at
        // least one character to match. For "ab" against "*b", k = 0 fails on 'a' and k = 1 leaves
        // "b" against "b".
        for (std::size_t k = 0; k < name.size(); ++k)
            if (RuleMatch(name.substr(k), pattern.substr(1))) return true;
        return false;
    }
    // Compares letters exactly, which is enough here because the generated names and patterns use
    // lower case only.
    if (pattern.front() != '?' && pattern.front() != name.front()) return false;
    return RuleMatch(name.substr(1), pattern.substr(1));
}

// Every string of up to `length` characters drawn from `alphabet`.
std::vector<std::string> AllStrings(const std::string& alphabet, std::size_t length) {
    std::vector<std::string> all{""};
    for (std::size_t from = 0; all.back().size() < length;) {
        const std::size_t to = all.size();
        // The range from..to holds the strings of the last finished length; the bound is fixed
        // beforehand because the loop appends to the same vector. For "ab" the rounds add 2, 4, 8
        // and so on, giving 63 strings up to length 5.
        for (std::size_t i = from; i < to; ++i)
            for (const char c : alphabet) all.push_back(all[i] + c);
        from = to;
    }
    return all;
}

TEST(MaskRules, WildcardMatchKeepsTheRuleForEveryShortNameAndPattern) {
    const std::vector<std::string> names = AllStrings("ab", 5);
    for (const std::string& pattern : AllStrings("ab*?", 5)) {
        if (pattern == "*.*") continue;
        for (const std::string& name : names)
            ASSERT_EQ(WildcardMatch(name, pattern), RuleMatch(name, pattern))
                << name << " ~ " << pattern;
    }
}

TEST(MaskRules, WildcardMatchEndsOnLongNamesAgainstManyStars) {
    // A matcher cubic in the name's length would take hours here.
    const std::string name(20000, 'a');
    std::string pattern;
    // Gives 500 pairs, which need at least 500 letters of the name and leave plenty for the stars
    // to share out in different ways.
    for (int i = 0; i < 500; ++i) pattern += "*a";
    EXPECT_FALSE(WildcardMatch(name, pattern + "*b"));
    EXPECT_TRUE(WildcardMatch(name + "b", pattern + "*b"));
    // The closing "**" needs at least one character left over; the pairs can leave up to 19500.
    EXPECT_TRUE(WildcardMatch(name, pattern + "**"));
}

TEST(MaskRules, NameMatchesMask) {
    // Unlike in WildcardMatch, "*." here accepts a name without a dot, an empty mask matches
    // nothing, and a dot at the end of the name is ignored.
    const MatchCase cases[] = {
        {"x.dat", "", false},
        {"data/x.dat", "*.*", true},
        {"data/", "*.*", true},
        {"data/deep/x.dat", "*.dat", true},
        {"x.dat", "*.dll", false},
        {"README", "*.", true},
        {"readme.txt", "*.", false},
        {"data\\x.dat", "data/*", true},
        {"data/x.dat", "data\\x.dat", true},
        {"a.b.", "a.b", true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(NameMatchesMask(c.name, c.pattern), c.expected);
    }
}

TEST(MaskRules, ResolveMask) {
    struct Case {
        const char* mask;
        const char* pattern;
        bool plainRelative;
    };
    // A single leading backslash starts at the base folder, while a leading slash stays absolute
    // and a double backslash becomes "//". A leading "./" is dropped but "../" is kept, and both
    // make plainRelative false.
    const Case cases[] = {
        {"*.*", "/app/*.*", true},
        {"sub/*.txt", "/app/sub/*.txt", true},
        {"sub\\*.txt", "/app/sub/*.txt", true},
        {"\\", "/app", false},
        {"\\sub\\*.*", "/app/sub/*.*", false},
        {"\\\\server\\x", "//server/x", false},
        {"./x.txt", "/app/x.txt", false},
        {".\\x.txt", "/app/x.txt", false},
        {"../x/*.txt", "../x/*.txt", false},
        {"/etc/*.conf", "/etc/*.conf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const ResolvedMask resolved = ResolveMask(c.mask, "/app");
        EXPECT_EQ(resolved.pattern, c.pattern);
        EXPECT_EQ(resolved.plainRelative, c.plainRelative);
    }
}

TEST(MaskRules, StoredNameFor) {
    struct Case {
        const char* path;
        TZAStorePathMode mode;
        const char* stored;
    };
    // The base folder does not exist, so nothing depends on this machine's folders.
    const char* base = "/no-such-app/";
    // A path outside the base keeps its folders and loses just the leading slash, as it does under
    // spFullPath; spFullPathWithDrive keeps that slash.
    const Case cases[] = {
        {"/no-such-app/sub/x.dll", spRelativePath, "sub/x.dll"},
        {"/no-such-app/sub/", spRelativePath, "sub"},
        {"/other/y.txt", spRelativePath, "other/y.txt"},
        {"/no-such-app/./sub/../z.txt", spRelativePath, "z.txt"},
        {"/no-such-app/dir.", spRelativePath, "dir"},
        {"sub\\x.dll", spRelativePath, "sub/x.dll"},
        {"/no-such-app/sub/x.dll", spNoPath, "x.dll"},
        {"/no-such-app/sub/x.dll", spFullPath, "no-such-app/sub/x.dll"},
        {"/no-such-app/sub/x.dll", spFullPathWithDrive, "/no-such-app/sub/x.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set afresh for each row, so that no row can depend on what an earlier call left in it.
        std::string workFolder = base;
        EXPECT_EQ(StoredNameFor(c.path, base, c.mode, workFolder), c.stored);
    }
}

TEST(MaskRules, PathMatchesMask) {
    struct Case {
        const char* path;
        const char* mask;
        bool isFolder;
        bool expected;
    };
    // A mask without a folder applies at any depth, while one with a folder covers that folder and
    // those below it, but not its siblings.
    const Case cases[] = {
        {"/app/x.zip", "/app/x.zip", false, true},
        {"/app/y.zip", "/app/x.zip", false, false},
        {"/app/sub/a.tmp", "*.tmp", false, true},
        {"/app/a.txt", "*.tmp", false, false},
        {"/app/sub/deep/a.txt", "/app/sub/*.*", false, true},
        {"/app/other/a.txt", "/app/sub/*.*", false, false},
        {"/app/anything", "*.*", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " ~ " + c.mask);
        std::string workFolder = "/app/";
        EXPECT_EQ(PathMatchesMask(c.path, c.mask, c.isFolder, "/app/", workFolder), c.expected);
    }
}

}  // namespace
}  // namespace rw::archive
