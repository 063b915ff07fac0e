#include "platform/ModuleImage.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A descriptor closed when it goes.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

void* LoadModuleImage(std::span<const unsigned char> image, const std::string& name,
                      const char* entry, std::string& error) {
    // An anonymous memory file: nothing lands on a disk, and the file goes with the process.
    const Descriptor file(::memfd_create(name.c_str(), MFD_CLOEXEC));
    if (file.fd < 0 || !WriteAll(file.fd, image)) {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    // Every symbol now, so a module that does not fit fails here rather than midway.
    const std::string path = "/proc/self/fd/" + std::to_string(file.fd);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = name + ": " + ::dlerror();
        return nullptr;
    }
    void* address = ::dlsym(module, entry);
    if (address == nullptr) error = name + ": no " + entry;
    return address;
}
