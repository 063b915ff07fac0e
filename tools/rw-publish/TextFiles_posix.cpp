#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TextFiles.h"

namespace rw::publish {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now, so that a failed close is seen.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

Outcome Failed(const std::string& what, const std::string& path, int error) {
    return Outcome::Failure("cannot " + what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return Failed("read", path, errno);
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed("read", path, errno);
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

Outcome WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.Get() < 0) return Failed("create", path, errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed("write", path, errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.Get()) != 0) return Failed("write", path, errno);
    if (!file.Close()) return Failed("write", path, errno);
    return Outcome::Success();
}

}  // namespace rw::publish
