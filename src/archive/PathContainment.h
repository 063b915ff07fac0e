#pragma once
// The one rule for keeping names that come from outside (archive items, server entries)
// inside the folder they are meant for. PathInsideFolder is a pure text check; the others
// look at the disk and block on it. Thread-safe.

#include <optional>
#include <string>

namespace rw::archive {

// The entry joined to folder (which ends in "/"). The entry is relative and may use "\" or
// "/" as separators; empty and "." segments are dropped ("a//b" and "a/./b" read as "a/b"),
// a trailing separator is kept as "/". Nothing when the entry is empty, absolute, has a ".."
// segment, names nothing but the folder itself, or does not fit the file system as written
// (FitsFileSystem: a NUL byte). Any other character is legal, ":" too.
// The result grows linearly with the entry.
std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& entry);

// True when path, as the system resolves it, lies inside folder: the real path of the deepest
// existing ancestor of path (path itself when it exists, links resolved) lies inside or is the
// real path of folder, and the part of path below that ancestor has no ".." segment. A link
// inside the folder that points outside fails; so do a folder that does not exist and a path
// that does not fit the file system.
bool ResolvesInsideFolder(const std::string& folder, const std::string& path);

}  // namespace rw::archive
