/*
 * Takes paths apart and rebuilds them as text, with "/" as the only separator once ToSlashes has
 * run. ExpandPath and RelativePath work on the list of names from Segments, while the simpler
 * functions look only at the last slash or the ends of the text. Each function that returns a
 * string returns a new one, so no result depends on the life of its argument.
 */
#include "archive/PathNames.h"

#include <vector>

#include "archive/FileSystem.h"

namespace rw::archive {
namespace {

// "C:" where the system names drives and the path begins with one, else empty.
std::string_view DrivePart(std::string_view path) {
    const bool drive = kDrivePaths && path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? path.substr(0, 2) : std::string_view();
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The list no longer tells whether the
// path began or ended with "/"; callers that care look at the path itself.
std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = path.find('/', i);
        const std::size_t end = j == std::string_view::npos ? path.size() : j;
        if (end > i) out.emplace_back(path.substr(i, end - i));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string ToSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string WithTrailingSlash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// Takes off one slash at most, so "a//" becomes "a/" and the root "/" becomes empty.
std::string WithoutTrailingSlash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// A drive alone is not enough: where drives are named, "C:/x" is absolute but "C:x" is not.
bool IsAbsolutePath(std::string_view path) {
    path.remove_prefix(DrivePart(path).size());
    return !path.empty() && path.front() == '/';
}

std::string FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Searching the name alone keeps a dot in a folder out of it: "a.d/b" has no extension. A name
// like ".x" is all extension.
std::string ExtensionPart(std::string_view path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExpandPath(std::string_view absolutePath) {
    const std::string_view drive = DrivePart(absolutePath);
    std::vector<std::string> kept;
    for (std::string& segment : Segments(absolutePath.substr(drive.size()))) {
        if (segment == ".") continue;
        if (segment == "..") {
            // At the root there is nothing to drop, so "/../a" becomes "/a".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(segment));
    }
    std::string out(drive);
    for (const std::string& segment : kept) out += "/" + segment;
    // Nothing was kept, so this is the root; returning here keeps the trailing-slash step from
    // making it "//".
    if (out.size() == drive.size()) return out + "/";
    if (!absolutePath.empty() && absolutePath.back() == '/') out += '/';
    return out;
}

// Compares whole segments: from "/a/b" to "/a/c/d/", one is shared, "b" costs one "../", and the
// result is "../c/d/".
std::string RelativePath(std::string_view base, std::string_view path) {
    const std::vector<std::string> from = Segments(base);
    const std::vector<std::string> to = Segments(path);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size()) out += '/';
    }
    // When path is base or a folder above it, out is empty or already ends in "/", so no slash is
    // added.
    if (common < to.size() && !path.empty() && path.back() == '/') out += '/';
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace rw::archive
