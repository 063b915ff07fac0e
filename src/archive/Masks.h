#pragma once
// The rules that turn masks and disk paths into patterns and stored names. Masks and paths
// may use "\" or "/" as separators; results use "/". Letters compare without regard to case.
// WorkFolder, when empty, is filled with the process's current folder by the calls that
// need it. Only ResolvePath looks at the disk (whether a folder exists).

#include <string>
#include <string_view>

#include "archive/ZATypes.h"

namespace rw::archive {

// "*" matches any run (backslashes and slashes too), "?" one character; "*.*" matches all.
bool WildcardMatch(std::string_view name, std::string_view pattern);

// An archive item name against an extraction mask.
bool NameMatchesMask(std::string_view name, std::string_view mask);

std::string ResolvePath(std::string_view base, std::string_view path, std::string& workFolder);

struct ResolvedMask {
    std::string pattern;
    bool plainRelative = false;  // the mask was joined to the folder as it stood
};
ResolvedMask ResolveMask(std::string_view mask, std::string_view folder);

std::string StoredNameFor(std::string_view fullPath, std::string_view baseDir,
                          TZAStorePathMode storePath, std::string& workFolder);
// The same for a base that ResolvePath(baseDir, "", workFolder) already gave: a collection
// resolves it once instead of once a file.
std::string StoredNameBelow(std::string_view fullPath, const std::string& resolvedBase,
                            TZAStorePathMode storePath, std::string& workFolder);

// A disk path against an exclusion or no-compression mask.
bool PathMatchesMask(std::string_view path, std::string_view mask, bool isFolder,
                     std::string_view baseDir, std::string& workFolder);

}  // namespace rw::archive
