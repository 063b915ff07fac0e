/*
 * Reads a file in 64 KiB pieces until its end, retrying interrupted reads and turning a failed
 * open or read into a message built from errno.
 */
#include "TextFiles.h"

#include <cerrno>
#include <cstring>

#include "platform/FileStream.h"

namespace rw::publish {

Result<std::string> ReadWholeFile(const std::string& path) {
    TFileStream file;
    std::string text;
    char buffer[65536];
    if (file.OpenForReading(path)) {
        while (true) {
            const std::ptrdiff_t n = file.Read(buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            // An empty file ends here too, as a success with empty text.
            if (n == 0) return text;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return Outcome::Failure("cannot read \"" + path + "\": " + std::strerror(errno));
}

}  // namespace rw::publish
