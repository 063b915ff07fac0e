// Splitting of a command line into program and arguments with shell-style quoting and no
// expansion: blanks separate words, '...' is literal, "..." keeps blanks and takes \" \\ \$
// and \` as escapes, a backslash outside quotes escapes the next character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of the line; nullopt when a quote is left open or the line ends in a lone
// backslash, so that a malformed line starts nothing instead of something unexpected.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);
