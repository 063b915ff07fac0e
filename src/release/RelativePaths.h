// Relative paths that come from outside (the action list, archive entries) and must stay
// inside the folder they are joined to. Pure.
#pragma once

#include <string>
#include <string_view>


// The path with "\" read as "/" and empty and "." segments dropped (rw::archive::PathInsideFolder).
std::string NormalisedRelative(std::string_view path);

// True when the path, joined to a folder, stays inside it: not empty, not absolute, no ".."
// segment, not the folder itself (rw::archive::PathInsideFolder).
bool StaysInside(std::string_view path);

