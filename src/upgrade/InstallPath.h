// Paths that the update server names relative to the installation folder. Pure.
#pragma once

#include <optional>
#include <string>

// The entry joined to the folder (which ends in "/"), with "\" read as "/"; nothing when the
// entry is empty, absolute, names a drive, or has a ".." segment, so the result never leads
// outside the folder.
std::optional<std::string> PathInsideFolder(const std::string& folder, const std::string& entry);
