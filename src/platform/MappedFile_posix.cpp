/*
 * Maps a regular file with open, fstat and mmap and unmaps it in the destructor; a failure leaves
 * a message in error_ and no bytes mapped.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TMappedFile::TMappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
        ::close(fd);
        return;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file keeps data_ null and error_ empty.
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            error_ = std::strerror(errno);
            // Size() must not promise bytes that Data() does not have.
            size_ = 0;
        } else {
            data_ = static_cast<const unsigned char*>(mapped);
            // Read once from start to end: let the system read ahead.
            ::madvise(mapped, size_, MADV_SEQUENTIAL);
        }
    }
    ::close(fd);  // the mapping keeps the file
}

TMappedFile::~TMappedFile() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}
