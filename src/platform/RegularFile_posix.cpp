#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/RegularFile.h"

namespace {

// Closes the descriptor when it leaves scope.
struct Descriptor {
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

}  // namespace

TRegularFileRead ReadRegularFile(const std::string& path, std::size_t limit) {
    using Result = TRegularFileRead::Result;
    TRegularFileRead read;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one for ever.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        read.error = errno;
        // A socket refuses to be opened with ENXIO.
        read.result = read.error == ENOENT  ? Result::Missing
                      : read.error == ENXIO ? Result::NotRegular
                                            : Result::Failed;
        return read;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        read.error = errno;
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.result = Result::NotRegular;
        return read;
    }
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        read.result = Result::TooLarge;
        return read;
    }
    // The file may grow while it is read: one byte past the limit says so.
    read.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == read.bytes.size()) {
            if (have > limit) {
                read.bytes.clear();
                read.result = Result::TooLarge;
                return read;
            }
            read.bytes.resize(std::min<std::size_t>(limit + 1, have * 2 + 4096));
        }
        const ssize_t got = ::read(file.fd, read.bytes.data() + have, read.bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            read.error = errno;
            read.bytes.clear();
            return read;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have > limit) {
        read.bytes.clear();
        read.result = Result::TooLarge;
        return read;
    }
    read.bytes.resize(have);
    read.result = Result::Read;
    return read;
}
