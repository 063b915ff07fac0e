// Where a password comes from when nobody set it in the environment: on Linux the controlling
// terminal, with echo off; on Windows the console, with echo off, or a line of standard input
// when that is a pipe or a file. Blocks while the publisher types; calling thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SecretBytes.h"

namespace rw::publish {

enum class PasswordInputFault {
    None,
    NowhereToAsk,  // no terminal or console, no input at all
    NothingTyped,  // the input ended before a whole line
};

// Shows each prompt in turn and reads the line typed after it, without its end, into lines.
PasswordInputFault AskSilently(const std::vector<std::string>& prompts,
                               std::vector<SecretBytes>& lines);

// The value of the environment variable as UTF-8 bytes; nothing when it is not set.
std::optional<SecretBytes> SecretFromEnvironment(const char* name);

}  // namespace rw::publish
