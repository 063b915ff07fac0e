#pragma once
// An open file with a position, owning its descriptor. Reads and writes block. Failures of
// open are reported by the factory's result; failures of input/output raise EZAFileError,
// except a short write, which is returned so the caller can ask about a full disk.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace rw::archive {

enum class FileAccess {
    Read,            // existing file, read only
    ReadWrite,       // existing file, read and write
    CreateReadWrite  // created or truncated, read and write
};

class FileHandle {
  public:
    // Opens the file. exclusive asks for an advisory lock that fails while another writer holds
    // it, so two writers of one archive exclude each other; such a file then changes only
    // through this handle, which keeps its size instead of asking the system each time.
    // errorText receives the system's message on failure.
    static std::optional<FileHandle> Open(const std::string& path, FileAccess access,
                                          bool exclusive, std::string* errorText = nullptr);
    // A new file with a unique name made from folder and prefix; path receives the name. Only
    // this handle writes it, so it keeps its size as the exclusive kind does.
    static std::optional<FileHandle> CreateUnique(const std::string& folder,
                                                  const std::string& prefix, std::string& path);

    // Takes ownership of an open descriptor.
    static FileHandle Adopt(int fd) { return FileHandle(fd); }

    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    std::uint64_t Size() const;
    std::uint64_t Position() const { return position_; }
    void Seek(std::uint64_t position) { position_ = position; }
    // Reads up to count bytes at the position; returns how many came (fewer at the end, and
    // none at a position beyond any file, as a damaged archive may name).
    std::size_t Read(void* buffer, std::size_t count);
    // Reads exactly count bytes or returns false (the position is then undefined).
    bool ReadExact(void* buffer, std::size_t count) { return Read(buffer, count) == count; }
    // Reads exactly count bytes at offset without moving the position, so worker threads may
    // read one handle at once; false when fewer came or reading failed.
    bool ReadAt(std::uint8_t* out, std::size_t count, std::uint64_t offset) const;
    // Writes at the position; returns how many bytes were stored. Fewer than count means the
    // disk (or the file-size limit) is full.
    std::size_t Write(const void* buffer, std::size_t count);
    // Writes all count bytes at offset without moving the position, so worker threads may
    // write parts of one file at once; false when not all were stored (a full disk) or
    // writing failed. The size a sole writer keeps is left as it was.
    bool WriteAt(const std::uint8_t* data, std::size_t count, std::uint64_t offset) const;
    void Truncate(std::uint64_t size);
    void Flush();
    // Sets the last-write time (and access time) of the open file.
    void SetModified(std::int64_t unixTime);
    void SetMode(std::uint32_t mode);
    std::uint32_t Mode() const;  // st_mode, type bits included
    // Device and inode of the open file.
    std::pair<std::uint64_t, std::uint64_t> Identity() const;

  private:
    explicit FileHandle(int fd) : fd_(fd) {}
    void KeepSize(std::uint64_t size) {
        soleWriter_ = true;
        size_ = size;
    }
    int fd_ = -1;
    std::uint64_t position_ = 0;
    bool soleWriter_ = false;  // size_ is the file's size
    std::uint64_t size_ = 0;
};

}  // namespace rw::archive
