#include "platform/DurableFiles.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/Files.h"
#include "platform/WideText.h"

bool SyncFile(const std::string& path) {
    // FlushFileBuffers needs a handle that may write.
    const HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ErrnoFromLastError();
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    if (!flushed) ErrnoFromLastError();
    CloseHandle(file);
    return flushed;
}

// A folder's entries go to the disk with the moves that change them (MOVEFILE_WRITE_THROUGH).
bool SyncFolder(const std::string&) { return true; }

namespace {

// A file below a flushed folder that refuses a handle that may write: a running program (the
// updater itself) or one marked read-only. Its data are not waiting for this flush, which
// only has to reach the files written through handles of their own.
bool RefusesWriting(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

bool SyncVolumeOf(const std::string& path) {
    // Flushing a whole volume needs an administrator: flush the files below path one by one.
    std::error_code error;
    const std::filesystem::path top(ToWide(path));
    if (!std::filesystem::is_directory(top, error)) return SyncFile(path);
    for (std::filesystem::recursive_directory_iterator walk(top, error), end;
         !error && walk != end; walk.increment(error)) {
        if (walk->is_regular_file(error) && !SyncFile(FromWide(walk->path().native())) &&
            !RefusesWriting(GetLastError()))
            return false;
    }
    if (error) errno = error.value();
    return !error;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    ErrnoFromLastError();
    return false;
}

TDurableAppendFile::~TDurableAppendFile() {
    if (fd_ >= 0) ::_close(fd_);
}

TDurableAppendFile::TDurableAppendFile(TDurableAppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sync_(other.sync_) {}

TDurableAppendFile& TDurableAppendFile::operator=(TDurableAppendFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        sync_ = other.sync_;
    }
    return *this;
}

namespace {

constexpr int kAppendFlags = _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT;

bool IsReparsePoint(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool TDurableAppendFile::Create(const std::string& path, bool sync) {
    sync_ = sync;
    fd_ = ::_wopen(ToWide(path).c_str(), kAppendFlags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    return fd_ >= 0;
}

bool TDurableAppendFile::OpenExisting(const std::string& path, bool sync) {
    sync_ = sync;
    if (IsReparsePoint(path)) {
        errno = ELOOP;
        return false;
    }
    fd_ = ::_wopen(ToWide(path).c_str(), kAppendFlags);
    return fd_ >= 0;
}

bool TDurableAppendFile::Append(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!WriteAll(fd_, bytes)) return false;
    return !sync_ || ::_commit(fd_) == 0;
}
