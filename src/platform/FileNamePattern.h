// Shell patterns for file names: "*" any run of bytes, "?" one byte, "[a-z]" and "[!a-z]" one
// byte in or out of a set, "\" takes the next byte literally. Names are single segments, so
// "*" also matches a leading ".". Letters are compared without case (ASCII) when asked.
// Pure.
#pragma once

#include <string_view>

bool MatchesShellPattern(std::string_view name, std::string_view pattern, bool ignoreCase);
