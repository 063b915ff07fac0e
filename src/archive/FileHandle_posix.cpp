/*
 * Implements the file handle on POSIX calls that take an explicit offset, so the kernel's own file
 * position plays no part and position_ alone says where Read and Write go on. ReadAt and WriteAt
 * touch neither position_ nor size_, which lets threads share one handle. Transfers loop until all
 * bytes are through, because the system may move fewer than asked or be interrupted by a signal. A
 * descriptor of -1 marks a handle that was moved from and has nothing to close.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <vector>

#include "archive/FileHandle.h"
#include "archive/FileSystem.h"
#include "archive/ZAException.h"

namespace rw::archive {
namespace {

// Reads errno, so it must be called right after the failed call, before another one can change it.
[[noreturn]] void Fail(const char* what) {
    throw EZAFileError(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

bool FileHandle::ReadAt(std::uint8_t* out, std::size_t count, std::uint64_t offset) const {
    while (count > 0) {
        const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file came before count bytes did; out may then be partly
        // filled.
        if (n <= 0) return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<FileHandle> FileHandle::Open(const std::string& path, FileAccess access,
                                           bool exclusive, std::string* errorText) {
    int flags = O_CLOEXEC;
    switch (access) {
        case FileAccess::Read:
            flags |= O_RDONLY;
            break;
        case FileAccess::ReadWrite:
            flags |= O_RDWR;
            break;
        case FileAccess::CreateReadWrite:
            // O_TRUNC is left out on purpose: the file may only be emptied after the lock below is
            // held.
            flags |= O_RDWR | O_CREAT;
            break;
    }
    if (access == FileAccess::Read) flags |= O_NONBLOCK;  // a FIFO must not hang the open
    if (!FitsFileSystem(path)) {
        if (errorText) *errorText = std::strerror(EINVAL);
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errorText) *errorText = std::strerror(errno);
        return std::nullopt;
    }
    // From here on the handle owns the descriptor, so each early return below closes it and with
    // it gives up the lock. The error text is taken before that, while errno still belongs to the
    // failed call.
    FileHandle handle(fd);
    // LOCK_NB makes a file locked by someone else fail at once instead of waiting.
    if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errorText) *errorText = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // A directory can be opened for reading, so it is refused here. When fstat itself fails, st is
    // still zero, S_ISDIR is false and the message comes from errno.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (errorText) *errorText = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        return std::nullopt;
    }
    // Truncated only once the lock is held, so another writer's file is never cut; and only
    // when it holds data: truncating marks the file for a forced write-back at close on
    // some file systems, which makes writing many new small files several times slower.
    if (access == FileAccess::CreateReadWrite && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        if (errorText) *errorText = std::strerror(errno);
        return std::nullopt;
    }
    // Only a FIFO or device is affected by the flag; a regular file is spared two calls.
    if (access == FileAccess::Read && !S_ISREG(st.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool truncated = access == FileAccess::CreateReadWrite;
    // st was filled before the truncation, so its size no longer holds for a file just emptied.
    if (exclusive) handle.KeepSize(truncated ? 0 : static_cast<std::uint64_t>(st.st_size));
    return handle;
}

std::optional<FileHandle> FileHandle::CreateUnique(const std::string& folder,
                                                   const std::string& prefix, std::string& path) {
    if (!FitsFileSystem(folder) || !FitsFileSystem(prefix)) return std::nullopt;
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name += prefix + "XXXXXX";
    // mkostemp writes the unique letters over the six X's, so it needs a writable buffer that ends
    // in a zero byte. path is set only on success.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    path = buffer.data();
    FileHandle handle(fd);
    handle.KeepSize(0);
    return handle;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(other.fd_), position_(other.position_), soleWriter_(other.soleWriter_), size_(other.size_) {
    // Without this both handles would close the same descriptor, and the second close could hit a
    // file opened in the meantime under that number.
    other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Assigning a handle to itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        position_ = other.position_;
        soleWriter_ = other.soleWriter_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t FileHandle::Size() const {
    // Saves a system call; it holds because Write and Truncate keep size_ current. Bytes stored by
    // WriteAt are not counted in it.
    if (soleWriter_) return size_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail("Cannot read file size");
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileHandle::Read(void* buffer, std::size_t count) {
    constexpr std::uint64_t kLastOffset = std::numeric_limits<off_t>::max();
    // Subtracting instead of adding keeps the test itself from overflowing. A request that would
    // pass the last possible offset reads nothing, even if its start lies within the file.
    if (position_ > kLastOffset || count > kLastOffset - position_) return 0;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n =
            ::pread(fd_, out + done, count - done, static_cast<off_t>(position_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Read error");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Moved only once the loop is over, so a read error that throws leaves the position where it
    // was.
    position_ += done;
    return done;
}

// Works like ReadAt: repeats after a signal or a partial write, and on failure the bytes written
// so far stay in the file.
bool FileHandle::WriteAt(const std::uint8_t* data, std::size_t count,
                         std::uint64_t offset) const {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd_, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t FileHandle::Write(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Disk full, file-size limit and quota end the loop without an exception, so the
            // caller gets the count stored so far. Other errors throw.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            Fail("Write error");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    position_ += done;
    // Only a write past the end grows the size: with 100 bytes, writing 20 at 40 leaves it at 100,
    // writing 20 at 90 makes it 110.
    if (soleWriter_ && position_ > size_) size_ = position_;
    return done;
}

void FileHandle::Truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("Cannot truncate file");
    // The position is not moved; if it now lies past the end, the next Write there leaves a gap
    // that reads as zeros.
    size_ = size;
}

void FileHandle::Flush() { ::fsync(fd_); }

void FileHandle::SetModified(std::int64_t unixTime) {
    // The first entry is the access time, the second the modification time; both are whole
    // seconds.
    const struct timespec times[2] = {{static_cast<time_t>(unixTime), 0},
                                      {static_cast<time_t>(unixTime), 0}};
    ::futimens(fd_, times);
}

void FileHandle::SetMode(std::uint32_t mode) { ::fchmod(fd_, static_cast<mode_t>(mode)); }

std::uint32_t FileHandle::Mode() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail("Cannot read file status");
    return st.st_mode;
}

// Two handles with equal pairs refer to the same file, even when opened under different paths or
// through links.
std::pair<std::uint64_t, std::uint64_t> FileHandle::Identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail("Cannot read file status");
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace rw::archive
