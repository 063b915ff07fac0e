#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Files.h"

std::optional<TFileLock> TFileLock::TryTake(const std::string& path, const std::string& holder,
                                            bool* taken) {
    if (taken) *taken = false;
    // The file itself stays for good: removing a lock file lets two processes lock two files.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    // flock belongs to the open file, so two openings in one process exclude each other too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (taken) *taken = errno == EWOULDBLOCK;
        ::close(fd);
        return std::nullopt;
    }
    if (::ftruncate(fd, 0) == 0) WriteAll(fd, holder);
    return TFileLock(fd);
}

std::string TFileLock::HolderOf(const std::string& path) {
    try {
        return ReadFileBytes(path);
    } catch (...) {
        return {};
    }
}

TFileLock::~TFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

TFileLock::TFileLock(TFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TFileLock& TFileLock::operator=(TFileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}
