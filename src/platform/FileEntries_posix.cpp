/*
 * Queries, creates, links and removes file system entries with direct POSIX calls. Failure comes
 * back as an empty optional or false. The two status queries differ only in lstat against stat,
 * then share StatusOf to turn the result into a TEntryStatus. No state is kept between calls.
 */
#include "platform/FileEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/Files.h"

namespace {

TEntryStatus StatusOf(const struct stat& info) {
    TEntryStatus status;
    // Anything that is none of these three, such as a socket or a device, keeps the kind
    // TEntryStatus starts with.
    if (S_ISREG(info.st_mode)) {
        status.kind = TEntryKind::File;
    } else if (S_ISDIR(info.st_mode)) {
        status.kind = TEntryKind::Folder;
    } else if (S_ISLNK(info.st_mode)) {
        status.kind = TEntryKind::Link;
    }
    status.size = static_cast<std::uint64_t>(info.st_size);
    // The mask drops the file type bits and keeps the set-id and sticky bits: 0100644 becomes
    // 0644.
    status.permissions = info.st_mode & 07777;
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    status.modifiedNanoseconds =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return status;
}

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::optional<TEntryStatus> EntryStatus(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return StatusOf(info);
}

std::optional<TEntryStatus> FollowedEntryStatus(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return StatusOf(info);
}

std::optional<std::vector<std::string>> FolderEntryNames(const std::string& folder) {
    const std::unique_ptr<DIR, FolderCloser> stream(::opendir(folder.c_str()));
    if (!stream) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

bool MakeFolder(const std::string& path, std::uint32_t permissions) {
    // The process umask still applies here: 0777 under a umask of 022 makes a 0755 folder.
    return ::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0;
}

bool MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    return ::chmod(path.c_str(), 0700) == 0;  // the umask may have taken bits away
}

std::optional<std::string> MakeUniqueFolder(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, so afterwards the pattern holds the name of the
    // folder it made.
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return pattern;
}

bool RemoveFileEntry(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool MakeHardLink(const std::string& existing, const std::string& path) {
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, never what it names.
    return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) == 0;
}

bool SetPermissions(const std::string& path, std::uint32_t permissions) {
    return ::chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)) == 0;
}

std::optional<std::string> CreateUniqueFile(const std::string& prefix) {
    std::string path = prefix + "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return path;
}

bool CreateNewFile(const std::string& path, std::string_view bytes) {
    // O_EXCL makes the call fail when anything stands at the path, a link included, so existing
    // content is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes);
    // close and unlink may change errno, so the cause of a failed write is kept here and put back
    // below.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        if (!written) errno = error;
        return false;
    }
    return true;
}

bool MeansDiskFull(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

std::optional<std::string> ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}
