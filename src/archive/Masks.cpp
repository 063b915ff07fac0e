#include "archive/Masks.h"

#include "archive/CaseFold.h"
#include "archive/FileSystem.h"
#include "archive/PathNames.h"

namespace rw::archive {
namespace {

// The rules' "*" may stop at any character that leaves at least one after it, and only a lone
// "*" at the end matches an empty rest. So a run of two or more "*" at the end means "one or
// more characters", which is "?*"; with that tail every "*" matches like a common glob star.
std::u32string WithPlainTail(std::u32string pattern) {
    std::size_t stars = 0;
    while (stars < pattern.size() && pattern[pattern.size() - 1 - stars] == U'*') ++stars;
    if (stars >= 2) pattern.replace(pattern.size() - stars, stars, U"?*");
    return pattern;
}

// Matches left to right and, on a mismatch, lets only the latest "*" take one character more:
// an earlier "*" could do nothing the latest cannot. Each retry costs at most the pattern's
// length, so the time is at worst name times pattern, whatever the input.
bool GlobMatch(const std::u32string& name, const std::u32string& pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = std::u32string::npos;  // pattern position after the latest "*"
    std::size_t starName = 0;                   // name position that "*" has reached
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starAt = ++p;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::u32string::npos) {
            p = starAt;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

bool HasSeparator(std::string_view text) {
    return text.find_first_of("\\/") != std::string_view::npos;
}

std::string CurrentWorkFolder(std::string& workFolder) {
    if (workFolder.empty()) workFolder = CurrentFolder();
    return workFolder;
}

}  // namespace

bool WildcardMatch(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*") return true;
    return GlobMatch(ToUpperU32(name), WithPlainTail(ToUpperU32(pattern)));
}

bool NameMatchesMask(std::string_view rawName, std::string_view rawMask) {
    if (rawMask.empty()) return false;
    std::string mask = ToSlashes(rawMask);
    std::string name = ToSlashes(rawName);
    std::string pattern = mask;
    if (const std::size_t all = pattern.find("*.*"); all != std::string::npos)
        pattern.replace(all, 3, "*");
    const bool noExtension = mask.back() == '.';
    if (noExtension && !pattern.empty() && pattern.back() == '.') pattern.pop_back();
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (!WildcardMatch(name, pattern)) return false;
    if (!noExtension) return true;
    const std::string extension = ExtensionPart(name);
    return extension.empty() || extension == ".";
}

std::string ResolvePath(std::string_view base, std::string_view rawPath, std::string& workFolder) {
    const std::string path = ToSlashes(rawPath);
    const std::string folder = base.empty() ? CurrentWorkFolder(workFolder) : ToSlashes(base);
    const std::string prefix = WithTrailingSlash(folder);
    if (!path.empty()) {
        if (IsAbsolutePath(path)) return ExpandPath(path);
        return ExpandPath(IsAbsolutePath(prefix) ? prefix + path : CurrentFolder() + prefix + path);
    }
    const auto status = StatPath(prefix);
    if ((!status || !status->isFolder) && !base.empty()) return std::string(base);
    if (prefix != "/")
        return ExpandPath(IsAbsolutePath(prefix) ? prefix : CurrentFolder() + prefix);
    return CurrentFolder();
}

ResolvedMask ResolveMask(std::string_view rawMask, std::string_view rawFolder) {
    const std::string mask = ToSlashes(rawMask);
    const std::string folder = WithTrailingSlash(ToSlashes(rawFolder));
    // A "/" mask is a Linux absolute path; a "\" mask keeps its meaning of "below the folder".
    if (!rawMask.empty() && rawMask.front() == '\\') {
        if (mask.size() == 1) return {WithoutTrailingSlash(folder), false};
        if (mask[1] == '/') return {mask, false};
        return {folder + mask.substr(1), false};
    }
    if (IsAbsolutePath(mask)) return {mask, false};
    if (StartsWith(mask, "./")) return {folder + mask.substr(2), false};
    if (mask.find("../") != std::string::npos) return {mask, false};
    return {folder + mask, true};
}

std::string StoredNameFor(std::string_view fullPath, std::string_view baseDir,
                          TZAStorePathMode storePath, std::string& workFolder) {
    return StoredNameBelow(fullPath, ResolvePath(baseDir, "", workFolder), storePath, workFolder);
}

std::string StoredNameBelow(std::string_view fullPath, const std::string& base,
                            TZAStorePathMode storePath, std::string& workFolder) {
    std::string path = ResolvePath(base, fullPath, workFolder);
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty() && path.back() == '.') path.pop_back();

    std::string name;
    switch (storePath) {
        case spNoPath:
            name = FileNamePart(path);
            break;
        case spRelativePath:
            name = RelativePath(base, path);
            if (name.find("../") != std::string::npos || name == "..") name = path;
            break;
        case spFullPath:
            name = path;
            break;
        case spFullPathWithDrive:
            return IsAbsolutePath(path) ? ExpandPath(path) : path;
    }
    if (StartsWith(name, "//")) {
        // A network path: the server name goes with the leading pair.
        const std::size_t after = name.find('/', 2);
        name = after == std::string::npos ? std::string() : name.substr(after);
    }
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

bool PathMatchesMask(std::string_view rawPath, std::string_view rawMask, bool isFolder,
                     std::string_view baseDir, std::string& workFolder) {
    if (rawMask == "*.*") return true;
    std::string path = ToSlashes(rawPath);
    std::string mask = ToSlashes(rawMask);
    if (isFolder) {
        path = WithTrailingSlash(path);
        if (!mask.empty() && mask.back() != '*') mask = WithTrailingSlash(mask);
    }
    const std::string work = WithTrailingSlash(CurrentWorkFolder(workFolder));
    const ResolvedMask resolved =
        IsAbsolutePath(mask) ? ResolvedMask{mask, false} : ResolveMask(mask, work);

    if (resolved.plainRelative) {
        std::string candidate = RelativePath(work, path);
        if (!HasSeparator(rawMask)) candidate = FileNamePart(candidate);
        if (candidate.empty()) candidate = FileNamePart(WithoutTrailingSlash(path));
        if (WildcardMatch(candidate, FileNamePart(resolved.pattern))) return true;
        const std::string base = baseDir.empty() ? work : WithTrailingSlash(ToSlashes(baseDir));
        return WildcardMatch(candidate, RelativePath(base, resolved.pattern));
    }
    const std::string pathFolder = FolderPart(path);
    const std::string maskFolder = FolderPart(resolved.pattern);
    if (ToLowerUtf8(pathFolder) != ToLowerUtf8(maskFolder)) {
        return FileNamePart(resolved.pattern) == "*.*" &&
               StartsWith(ToLowerUtf8(pathFolder), ToLowerUtf8(maskFolder));
    }
    return WildcardMatch(path, resolved.pattern);
}

}  // namespace rw::archive
