// Reading a response's header block: the fields the HTTP layer reports and follows.
//
// Pure functions, no network, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the first field `name` (any case) in a header block of CRLF- or LF-separated
// lines, the status line among them, blanks around the value removed; none when the block
// has no such field.
std::optional<std::string> FindHttpHeader(std::string_view block, std::string_view name);

// Whether two header names or tokens are the same but for the case of ASCII letters.
bool EqualNoCase(std::string_view a, std::string_view b);

// The realm="..." parameter of an authentication challenge ("Basic realm=\"Files\""); empty
// when it has none.
std::string AuthRealmOf(std::string_view challenge);
