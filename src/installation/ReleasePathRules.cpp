/*
 * Decides whether a release path is the user's or the updater's own. Holds tries the exact paths
 * and then the masks through MatchesKeepMask, while OwnFileAt looks for an own file or a folder
 * above the path. Both normalise the incoming path first and ignore ASCII case.
 */
#include "installation/ReleasePathRules.h"

#include "platform/FileNamePattern.h"
#include "release/RelativePaths.h"

namespace {

// Empty segments vanish, so "a//b\c/" gives a, b, c.
std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> segments;
    std::string current;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) segments.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before reuse.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) segments.push_back(std::move(current));
    return segments;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool MatchesKeepMask(std::string_view relative, std::string_view mask) {
    const std::vector<std::string> path = Segments(relative);
    const std::vector<std::string> pattern = Segments(mask);
    if (path.empty() || pattern.empty()) return false;
    // "*.ini" matches "conf/app.ini" by its last segment alone.
    if (pattern.size() == 1) return MatchesShellPattern(path.back(), pattern.front(), true);
    if (pattern.size() != path.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (!MatchesShellPattern(path[i], pattern[i], true)) return false;
    return true;
}

bool KeptFiles::Holds(std::string_view relative) const {
    const std::string path = NormalisedRelative(relative);
    for (const std::string& kept : Paths)
        if (!kept.empty() && SameIgnoringCase(NormalisedRelative(kept), path)) return true;
    for (const std::string& mask : Masks)
        if (MatchesKeepMask(path, mask)) return true;
    return false;
}

std::string UpdaterFiles::OwnFileAt(std::string_view relative) const {
    std::string path = NormalisedRelative(relative);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return {};
    for (const std::string& own : Paths) {
        if (own.empty()) continue;
        // For the folder "data/", both "data" and "data/x" match through the added "/", but
        // "database" does not.
        if (own.back() == '/' ? StartsIgnoringCase(path + "/", own) : SameIgnoringCase(path, own))
            return own;
    }
    return {};
}
