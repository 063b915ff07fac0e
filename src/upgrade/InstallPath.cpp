#include "upgrade/InstallPath.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& entry) {
    std::string relative = entry;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;  // "C:..."
    bool named = false;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string_view segment(relative.data() + start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") named = true;
        start = end + 1;
    }
    if (!named) return std::nullopt;
    return folder + relative;
}

namespace {

// Where `path` lies against `folder` once links are resolved: nothing when either cannot be
// resolved, "." for the folder itself, a path beginning with ".." for outside.
std::optional<std::filesystem::path> RealRelative(const std::string& folder,
                                                  const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) return std::nullopt;
    // weakly_canonical resolves the existing part, links included, and keeps the rest as text.
    const fs::path real = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return real.lexically_relative(root);
}

bool Below(const std::optional<std::filesystem::path>& relative, bool folderItselfCounts) {
    if (!relative || relative->empty() || *relative->begin() == "..") return false;
    return folderItselfCounts || *relative != ".";
}

}  // namespace

bool RealPathInsideFolder(const std::string& folder, const std::string& path) {
    return Below(RealRelative(folder, path), false);
}

bool RealParentInsideFolder(const std::string& folder, const std::string& path) {
    return Below(RealRelative(folder, std::filesystem::path(path).parent_path()), true);
}
