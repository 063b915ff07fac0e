// Paths that the update server names relative to the installation folder. Pure.
#pragma once

#include <optional>
#include <string>

// The entry joined to the folder (which ends in "/"), with "\" read as "/"; nothing when the
// entry is empty, absolute, names a drive, or has a ".." segment, so the result never leads
// outside the folder.
std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& entry);

// True when `path` lies strictly inside `folder` once links are resolved: the real path of
// its deepest existing ancestor (the path itself when it exists) is below the folder's real
// path. A link inside the folder that points outside fails. Reads the disk.
bool RealPathInsideFolder(const std::string& folder, const std::string& path);
// True when the folder that holds `path` is `folder` or lies inside it once links are
// resolved; `path` itself may be a link (deleting it removes only the link).
bool RealParentInsideFolder(const std::string& folder, const std::string& path);
