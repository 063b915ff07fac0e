// A whole file mapped read-only into memory, so a large file can be read at random without a
// copy of it on the heap; the pages come from the file and go when the system needs them.
//
// Contract: the constructor blocks on the disk; the mapping is read-only and lives as long as
// the object; any thread, one owner. A file that changes while mapped changes what is read.
#pragma once

#include <cstddef>
#include <string>

class TMappedFile {
  public:
    // Maps `path`; Ok() is false (and Error() says why) when it cannot be opened or mapped.
    // An empty file maps to no bytes and is Ok.
    explicit TMappedFile(const std::string& path);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

  private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::string error_;
};
