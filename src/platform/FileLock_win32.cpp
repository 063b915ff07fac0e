#include "platform/FileLock.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <utility>

#include "platform/Files.h"
#include "platform/WideText.h"

namespace {

// The lock covers one byte far beyond any content, so readers of the holder's text are
// never refused; a second opening, in this process or another, cannot take it.
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

std::optional<TFileLock> TFileLock::TryTake(const std::string& path, const std::string& holder,
                                            bool* taken) {
    if (taken) *taken = false;
    // The file itself stays for good: removing a lock file lets two processes lock two files.
    const int fd = ::_wopen(ToWide(path).c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return std::nullopt;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (taken) *taken = GetLastError() == ERROR_LOCK_VIOLATION;
        ::_close(fd);
        return std::nullopt;
    }
    if (::_chsize_s(fd, 0) == 0) WriteAll(fd, holder);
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
    if (fd_ >= 0) ::_close(fd_);
}

TFileLock::TFileLock(TFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TFileLock& TFileLock::operator=(TFileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}
