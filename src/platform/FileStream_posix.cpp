/*
 * Implements the stream over a POSIX descriptor, where fd_ below zero means closed.
 */
#include "platform/FileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

bool TFileStream::OpenForReading(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

bool TFileStream::CreateForWriting(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

std::ptrdiff_t TFileStream::Read(void* buffer, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd_, buffer, size);
        // A read interrupted by a signal before any data arrived is simply repeated.
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool TFileStream::Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

// ftruncate leaves the offset alone; without the seek, the next write would leave a zero-filled
// gap.
bool TFileStream::Truncate() { return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

bool TFileStream::Close() {
    const int fd = fd_;
    // Cleared so the destructor does not close the same number again.
    fd_ = -1;
    return ::close(fd) == 0;
}
