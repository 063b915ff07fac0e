#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>

namespace {

[[noreturn]] void ThrowFor(const std::string& path, int error) {
    throw std::system_error(error, std::generic_category(), path);
}

// Closes the descriptor when it leaves scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the result, since a failed close can mean lost data.
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

std::string ReadBytes(const std::string& path, int flags) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (fd.get() < 0) ThrowFor(path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) ThrowFor(path, errno);
    if (S_ISDIR(info.st_mode)) ThrowFor(path, EISDIR);

    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowFor(path, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// Writes the bytes into a new file beside `target` (made 0600 by mkostemp, never through a
// link), lets `prepare` set its owner and mode (it returns 0 or an errno), flushes it and
// renames it over `target`, so a failure leaves the old content whole. `path` names the file
// in errors.
void WriteAndRenameOver(const std::string& path, const std::string& target,
                        std::string_view bytes, const std::function<int(int fd)>& prepare) {
    std::string temporary = target + std::string(kPartialWriteMarker) + "XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) ThrowFor(path, errno);
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        ThrowFor(path, error);
    };
    if (const int error = prepare(fd.get()); error != 0) fail(error);
    if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) fail(errno);
    if (fd.Close() != 0) fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errno);
}

}  // namespace

std::string ReadFileBytes(const std::string& path) { return ReadBytes(path, 0); }

std::optional<std::string> ReadOwnFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return ReadBytes(path, O_NOFOLLOW);
}

void ReplaceOwnFile(const std::string& path, std::string_view bytes) {
    // rename replaces whatever stands at the path, a link included, and never its target.
    WriteAndRenameOver(path, path, bytes, [](int) { return 0; });
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
    // Replace the file a link points at, not the link.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode) &&
        ::realpath(path.c_str(), resolved) != nullptr) {
        target = resolved;
    }

    mode_t mode = 0666;
    struct stat info {};
    const bool existed = ::stat(target.c_str(), &info) == 0;
    if (existed) {
        if (S_ISDIR(info.st_mode)) ThrowFor(path, EISDIR);
        // Without its owner's write bit a file is read-only, for root too, as on Windows.
        if ((info.st_mode & S_IWUSR) == 0) ThrowFor(path, EACCES);
        if (::access(target.c_str(), W_OK) != 0) ThrowFor(path, errno);
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    WriteAndRenameOver(path, target, bytes, [&](int fd) {
        // Keep the old owner and group where we may; an owner we cannot give leaves the file
        // ours. fchown can clear set-id bits, so the mode is set after it.
        if (existed && ::fchown(fd, info.st_uid, info.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
            // Neither owner nor group could be kept: the replacement stays ours alone.
        }
        return ::fchmod(fd, mode) == 0 ? 0 : errno;
    });
}
