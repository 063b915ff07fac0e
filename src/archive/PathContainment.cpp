/*
 * Confines a name to a folder in two independent ways. PathInsideFolder builds the joined path
 * from the text alone and refuses by returning nothing. ResolvesInsideFolder asks the disk where a
 * path really leads, which text cannot show once links are involved.
 */
#include "archive/PathContainment.h"

#include <memory>
#include <string_view>

#include "archive/FileSystem.h"

namespace rw::archive {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// inner lies at or below outer; both are real paths without a trailing "/" (but "/" itself).
bool IsAtOrBelow(const std::string& inner, const std::string& outer) {
    // The root already ends in the separator, so the check below would look one character too far
    // and refuse "/a".
    if (outer == "/") return true;
    // The character after the prefix must be "/": "/a/bc" begins with "/a/b" but is not below it.
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

}  // namespace

std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& entry) {
    if (entry.empty() || IsSeparator(entry.front()) || !FitsFileSystem(entry)) return std::nullopt;
    std::string joined = folder;
    bool named = false;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = start;
        while (end < entry.size() && !IsSeparator(entry[end])) ++end;
        const std::string_view segment(entry.data() + start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") {
            // Added only between kept segments, so "a//./b" gives "a/b".
            if (named) joined.push_back('/');
            joined.insert(joined.end(), segment.begin(), segment.end());
            named = true;
        }
        start = end + 1;
    }
    if (!named) return std::nullopt;
    if (IsSeparator(entry.back())) joined += '/';
    return joined;
}

bool ResolvesInsideFolder(const std::string& folder, const std::string& path) {
    if (!FitsFileSystem(folder) || !FitsFileSystem(path)) return false;
    const std::optional<std::string> realFolder = ResolvedPath(folder);
    if (!realFolder || path.empty()) return false;
    // Walk up to the deepest ancestor that exists; what lies below it is plain text.
    std::string existing = path;
    while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
    // Index in path where the missing part begins: with only "/t" on disk, "/t/x/y" sets it to 5,
    // then 3, leaving "x/y" to check.
    std::size_t missingFrom = std::string::npos;
    while (!StatEntryAt(existing)) {
        const std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos) {
            missingFrom = 0;
            existing = ".";
            break;
        }
        missingFrom = slash + 1;
        existing.resize(slash == 0 ? 1 : slash);
    }
    // The disk cannot resolve a ".." below a missing folder, yet it could climb out once that
    // folder is made.
    if (missingFrom != std::string::npos) {
        const std::string_view rest = std::string_view(path).substr(missingFrom);
        std::size_t start = 0;
        while (start <= rest.size()) {
            std::size_t end = rest.find('/', start);
            if (end == std::string_view::npos) end = rest.size();
            if (rest.substr(start, end - start) == "..") return false;
            start = end + 1;
        }
    }
    const std::optional<std::string> realExisting = ResolvedPath(existing);
    return realExisting && IsAtOrBelow(*realExisting, *realFolder);
}

}  // namespace rw::archive
