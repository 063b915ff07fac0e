/*
 * Builds durability from fsync, fdatasync and syncfs on descriptors opened for the purpose, and
 * from rename for replacement. Flushing a file does not secure its name, so a new append file also
 * has its folder flushed, while later appends flush only the file.
 */
#include "platform/DurableFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Files.h"

namespace {

// Examples: "a.log" gives ".", "/a.log" gives "/", "/x/a.log" gives "/x".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncOpened(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // Saved because close may overwrite the errno that callers read after a failed flush.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

bool SyncFile(const std::string& path) { return SyncOpened(path, 0); }

// O_DIRECTORY makes the open fail when the path is not a folder.
bool SyncFolder(const std::string& folder) { return SyncOpened(folder, O_DIRECTORY); }

bool MoveReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

TDurableAppendFile::~TDurableAppendFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
TDurableAppendFile::TDurableAppendFile(TDurableAppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sync_(other.sync_) {}

TDurableAppendFile& TDurableAppendFile::operator=(TDurableAppendFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        sync_ = other.sync_;
    }
    return *this;
}

bool TDurableAppendFile::Create(const std::string& path, bool sync) {
    sync_ = sync;
    // O_EXCL makes an existing entry, even a dangling link, an error instead of opening it.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ < 0) return false;
    return !sync_ || SyncFolder(FolderOf(path));
}

bool TDurableAppendFile::OpenExisting(const std::string& path, bool sync) {
    sync_ = sync;
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return fd_ >= 0;
}

bool TDurableAppendFile::Append(std::string_view bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!WriteAll(fd_, bytes)) return false;
    // fdatasync skips metadata such as the modification time but does write the new size, without
    // which the appended bytes could not be read back.
    return !sync_ || ::fdatasync(fd_) == 0;
}

bool SyncVolumeOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One flush of the whole file system instead of one per file: the files of a release
    // number in the thousands.
    const bool synced = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}
