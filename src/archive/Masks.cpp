#include "archive/Masks.h"

#include <vector>

#include "archive/CaseFold.h"
#include "archive/FileSystem.h"
#include "archive/PathNames.h"

namespace rw::archive {
namespace {

// Walks name and pattern as the rules say; memo makes "*" runs linear per position pair, so
// a hostile name cannot make the match exponential.
class Matcher {
  public:
    Matcher(std::u32string name, std::u32string pattern)
        : name_(std::move(name)),
          pattern_(std::move(pattern)),
          failed_((name_.size() + 1) * (pattern_.size() + 1), false) {}

    bool Match(std::size_t p, std::size_t n) {
        while (true) {
            if (pattern_.size() - p == 1 && pattern_[p] == U'*') return true;
            if (n == name_.size()) return p == pattern_.size();
            if (p == pattern_.size()) return false;
            const char32_t c = pattern_[p];
            if (c == U'*') {
                for (std::size_t k = n; k < name_.size(); ++k)
                    if (Tried(p + 1, k)) return true;
                return false;
            }
            if (c != U'?' && c != name_[n]) return false;
            ++p;
            ++n;
        }
    }

  private:
    bool Tried(std::size_t p, std::size_t n) {
        const std::size_t key = n * (pattern_.size() + 1) + p;
        if (failed_[key]) return false;
        if (Match(p, n)) return true;
        failed_[key] = true;
        return false;
    }

    std::u32string name_;
    std::u32string pattern_;
    std::vector<bool> failed_;
};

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
    return Matcher(ToUpperU32(name), ToUpperU32(pattern)).Match(0, 0);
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
