/*
 * Implements the stream over C runtime descriptors, opened in binary mode so that line endings
 * pass unchanged.
 */
#include "platform/FileStream.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/Files.h"
#include "platform/WideText.h"

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::_close(fd_);
}

bool TFileStream::OpenForReading(const std::string& path) {
    fd_ = ::_wopen(ToWide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    return fd_ >= 0;
}

bool TFileStream::CreateForWriting(const std::string& path) {
    fd_ = ::_wopen(ToWide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
    return fd_ >= 0;
}

std::ptrdiff_t TFileStream::Read(void* buffer, std::size_t size) {
    // _read takes a 32-bit count and refuses sizes above INT_MAX, so a larger request returns at
    // most 1 GiB and the caller reads on.
    return ::_read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

bool TFileStream::Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

// Resizing does not rewind, so the seek is needed for writing to restart at zero.
bool TFileStream::Truncate() { return ::_chsize_s(fd_, 0) == 0 && ::_lseeki64(fd_, 0, SEEK_SET) == 0; }

bool TFileStream::Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::_close(fd) == 0;
}
