/*
 * Creates a file, writes and syncs it, and deletes it again if writing, syncing or closing fails.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TextFiles.h"
#include "platform/Files.h"

namespace rw::publish {

Outcome WriteNewFile(const std::string& path, const std::string& text, FileReaders readers) {
    const mode_t mode = readers == FileReaders::OwnerOnly ? 0600 : 0644;
    // O_EXCL makes an existing path an error, so nothing is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Outcome::Failure("cannot create \"" + path + "\": " + std::strerror(errno));
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept now because close may change errno; the error of close itself is reported only when the
    // write succeeded.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        const int cause = written ? errno : error;
        ::unlink(path.c_str());
        return Outcome::Failure("cannot write \"" + path + "\": " + std::strerror(cause));
    }
    return Outcome::Success();
}

}  // namespace rw::publish
