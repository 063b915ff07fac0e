// Whole-file reads and writes with messages a publisher can act on. Blocking, calling thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "Outcome.h"

namespace rw::publish {

// The bytes of a file; the message names it and says why it cannot be read.
Result<std::string> ReadWholeFile(const std::string& path);

// Creates path (it must not exist) with mode and writes text to it, flushed to disk.
Outcome WriteNewFile(const std::string& path, const std::string& text, mode_t mode = 0644);

}  // namespace rw::publish
