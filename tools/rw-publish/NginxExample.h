// The site's nginx.conf.example as a publisher keeps it: rewritten (applications added)
// while it is as rw-publish wrote it, kept once the publisher has edited it, with the new
// text beside it as nginx.conf.example.new when that differs. The text ends with a line
// holding a checksum of what came before, which tells the two apart. Blocking, calling
// thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

inline constexpr const char* kNginxExampleNew = "nginx.conf.example.new";

// The text with its checksum line added.
std::string SignedNginxExample(const std::string& text);

// Places the staged example into the site; on success, a line for the publisher saying
// where the configuration is.
Result<std::string> PlaceNginxExample(const std::string& staged, const std::string& site);

}  // namespace rw::publish
