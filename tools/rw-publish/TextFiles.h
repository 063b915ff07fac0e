// Whole-file reads and writes with messages a publisher can act on. Blocking, calling thread.
#pragma once

#include <string>

#include "Outcome.h"

namespace rw::publish {

// Who may read a file that rw-publish writes: anyone (the published site, public keys), or
// its owner alone (secret keys), as far as the file system can say so.
enum class FileReaders { Anyone, OwnerOnly };

// The bytes of a file; the message names it and says why it cannot be read.
Result<std::string> ReadWholeFile(const std::string& path);

// Creates path (it must not exist) for readers and writes text to it, flushed to disk. A
// file that cannot be written whole is removed again.
Outcome WriteNewFile(const std::string& path, const std::string& text,
                     FileReaders readers = FileReaders::Anyone);

}  // namespace rw::publish
