// A file read or written in pieces from one place: a download written as it arrives, an
// archive read for its signature check. Closed with the object; blocking disk access on the
// calling thread; failures return false or -1 with errno set to the cause.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TFileStream {
  public:
    TFileStream() = default;
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // An existing file, to read from its start.
    bool OpenForReading(const std::string& path);
    // The file made empty (created when missing, readable by its owner only), to write.
    bool CreateForWriting(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }

    // Up to size bytes; 0 at the end, -1 on a failure.
    std::ptrdiff_t Read(void* buffer, std::size_t size);
    // All bytes, or false.
    bool Write(std::string_view bytes);
    // Empties the file and writes from its start again.
    bool Truncate();
    // Closes now and says whether everything written reached the file.
    bool Close();

  private:
    int fd_ = -1;
};
