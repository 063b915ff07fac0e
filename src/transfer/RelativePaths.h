// Relative paths that come from outside (the action list, archive entries) and must stay
// inside the folder they are joined to. Pure.
#pragma once

#include <string>
#include <string_view>

namespace rw::transfer {

// The path with "\" read as "/" and a leading "./" dropped.
std::string NormalisedRelative(std::string_view path);

// True when the path, joined to a folder, stays inside it: not empty, not absolute, no drive
// or stream (":"), no empty segment and no ".." segment. "\" counts as a separator.
bool StaysInside(std::string_view path);

}  // namespace rw::transfer
