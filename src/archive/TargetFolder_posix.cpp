/*
 * Creates, inspects, renames and removes entries relative to an open folder descriptor, so a
 * folder renamed meanwhile is still the one worked in. OpenBase gives the first folder and
 * OpenChild goes down one segment at a time, refusing symbolic links. Each object owns its
 * descriptor and closes it when destroyed. New content goes under a temporary name first, and
 * Replace then moves it to its final one.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "archive/TargetFolder.h"

namespace rw::archive {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A name for a file that is written and then renamed into place.
std::string TemporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".rw-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
    return name + ".part";
}

}  // namespace

// Without O_NOFOLLOW, the base itself may be a symbolic link to a folder.
std::optional<TargetFolder> TargetFolder::OpenBase(const std::string& base, bool create) {
    if (!FitsFileSystem(base)) return std::nullopt;
    int fd = ::open(base.c_str(), kFolderFlags);
    if (fd < 0 && create && CreateFolders(base)) fd = ::open(base.c_str(), kFolderFlags);
    if (fd < 0) return std::nullopt;
    return TargetFolder(fd);
}

std::optional<TargetFolder> TargetFolder::OpenChild(const std::string& segment,
                                                    bool create) const {
    if (!FitsFileSystem(segment)) return std::nullopt;
    // A link or a plain file here fails with an error other than ENOENT, so no folder creation is
    // tried for it.
    int fd = ::openat(fd_, segment.c_str(), kFolderFlags | O_NOFOLLOW);
    // EEXIST counts as success because another process may have made the folder since the first
    // try; the second open still insists on a real folder.
    if (fd < 0 && errno == ENOENT && create &&
        (::mkdirat(fd_, segment.c_str(), 0777) == 0 || errno == EEXIST))
        fd = ::openat(fd_, segment.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    return TargetFolder(fd);
}

// The -1 marks the source as empty, so the descriptor is closed once, by its new owner.
TargetFolder::TargetFolder(TargetFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TargetFolder& TargetFolder::operator=(TargetFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TargetFolder::~TargetFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<FileStatus> TargetFolder::StatEntry(const std::string& name) const {
    struct stat st {};
    // A link is described itself, not what it leads to, so a dangling one is found too.
    if (!FitsFileSystem(name) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    FileStatus status;
    status.isFolder = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.isLink = S_ISLNK(st.st_mode);
    status.size = status.isRegular ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.mode = st.st_mode;
    status.modified = st.st_mtime;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    if (status.isFolder) status.attributes |= kAttrFolder;
    // Only the owner's write bit counts: a regular file of mode 0444 gets kAttrReadOnly and
    // kAttrArchive, one of mode 0644 only the latter.
    if ((st.st_mode & S_IWUSR) == 0 && !status.isLink) status.attributes |= kAttrReadOnly;
    if (!name.empty() && name.front() == '.') status.attributes |= kAttrHidden;
    if (status.isRegular) status.attributes |= kAttrArchive;
    return status;
}

std::optional<FileHandle> TargetFolder::CreateNew(const std::string& name) const {
    if (!FitsFileSystem(name)) return std::nullopt;
    // O_EXCL refuses a name already taken, even by a dangling link, so no existing file is opened
    // or cut.
    const int fd =
        ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    return FileHandle::Adopt(fd);
}

// On success, name holds the name of the file made. Only a collision leads to another try; any
// other error would recur.
std::optional<FileHandle> TargetFolder::CreateTemporary(std::string& name) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName();
        const int fd =
            ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return FileHandle::Adopt(fd);
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// The rename is a single step: whoever opens `to` finds the old file or the new one, never a gap.
bool TargetFolder::Replace(const std::string& from, const std::string& to) const {
    return FitsFileSystem(from) && FitsFileSystem(to) &&
           ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool TargetFolder::Remove(const std::string& name) const {
    return FitsFileSystem(name) && ::unlinkat(fd_, name.c_str(), 0) == 0;
}

// symlinkat cannot replace an existing entry, so the link is made under a temporary name and
// renamed over it. The target is stored as text and need not exist.
bool TargetFolder::MakeLink(const std::string& target, const std::string& name) const {
    if (!FitsFileSystem(target) || !FitsFileSystem(name)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryName();
        if (::symlinkat(target.c_str(), fd_, temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (Replace(temporary, name)) return true;
        Remove(temporary);
        return false;
    }
    return false;
}

}  // namespace rw::archive
