#include "upgrade/InstallPath.h"

#include <algorithm>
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
