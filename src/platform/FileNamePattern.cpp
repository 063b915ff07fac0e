/*
 * Matches a name against a shell pattern in one loop without recursion. MatchesShellPattern walks
 * both texts with two indexes and hands each "[" to MatchSet, which reports membership and where
 * the set ends. On a mismatch it returns to the latest "*" only; earlier stars never need another
 * try.
 */
#include "platform/FileNamePattern.h"

#include <cstddef>
#include <optional>

namespace {

char Folded(char c, bool ignoreCase) {
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether c is in the set that starts after "[" at pattern[at]; where the set ends (after
// "]"), or nothing when the "[" opens no set and stands for itself.
std::optional<std::size_t> MatchSet(std::string_view pattern, std::size_t at, char c,
                                    bool ignoreCase, bool& inSet) {
    std::size_t i = at;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    c = Folded(c, ignoreCase);
    // A "]" in first place is a member and does not close the set: "[]a]" holds "]" and "a".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        // A "-" just before the closing "]" is no range, so "[a-]" holds "a" and "-".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            // The extra step over the backslash keeps the shared advance below right for "[a-\z]"
            // too.
            if (high == '\\' && i + 3 < pattern.size()) high = pattern[++i + 2];
            i += 2;
        }
        low = Folded(low, ignoreCase);
        high = Folded(high, ignoreCase);
        if (low <= c && c <= high) found = true;
        ++i;
    }
    if (i >= pattern.size()) return std::nullopt;
    inSet = found != negated;
    return i + 1;
}

}  // namespace

bool MatchesShellPattern(std::string_view name, std::string_view pattern, bool ignoreCase) {
    std::size_t n = 0;
    std::size_t p = 0;
    // Where the last "*" was and what it had taken: on a mismatch it takes one byte more.
    std::optional<std::size_t> starAt;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char token = pattern[p];
            if (token == '*') {
                starAt = ++p;
                starName = n;
                continue;
            }
            if (token == '?') {
                ++p;
                ++n;
                continue;
            }
            if (token == '[') {
                bool inSet = false;
                if (const auto after = MatchSet(pattern, p + 1, name[n], ignoreCase, inSet)) {
                    if (inSet) {
                        p = *after;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else {
                std::size_t literal = p;
                if (token == '\\' && p + 1 < pattern.size()) ++literal;
                if (Folded(pattern[literal], ignoreCase) == Folded(name[n], ignoreCase)) {
                    p = literal + 1;
                    ++n;
                    continue;
                }
            }
        }
        // The star takes one more byte and matching resumes after it. With "*ab" on "aab", the
        // second "a" fails against "b", so the star takes the first "a" and "ab" then matches.
        if (!starAt) return false;
        p = *starAt;
        n = ++starName;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so anything left in the pattern besides stars means no match.
    return p == pattern.size();
}
