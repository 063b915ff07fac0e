// Making changes to files and folders survive a crash: flushing a file's data or a folder's
// entries to the disk, and moving a file over another in one step. Blocking disk access on
// the calling thread.
#pragma once

#include <string>
#include <string_view>

// Flushes the file's data and size to the disk. False (errno set) when it cannot.
bool SyncFile(const std::string& path);

// Flushes the folder's entries (names made, renamed or removed in it) to the disk, so a
// rename into it survives a crash. Where the system keeps no such state, true.
bool SyncFolder(const std::string& folder);

// Flushes everything written to the volume that holds `path` to the disk in one call, where
// the system can; otherwise every file and folder below `path` one by one. False (errno set)
// when it cannot.
bool SyncVolumeOf(const std::string& path);

// Moves `from` to `to` in one step, replacing a file at `to`; both lie on one volume.
// False (errno set) when it cannot.
bool MoveReplacing(const std::string& from, const std::string& to);

// A file that only grows, each append written through to the disk before it returns when
// `sync` is true. Copying disabled; the file is closed with the object.
class TDurableAppendFile {
  public:
    TDurableAppendFile() = default;
    ~TDurableAppendFile();
    TDurableAppendFile(TDurableAppendFile&& other) noexcept;
    TDurableAppendFile& operator=(TDurableAppendFile&& other) noexcept;
    TDurableAppendFile(const TDurableAppendFile&) = delete;
    TDurableAppendFile& operator=(const TDurableAppendFile&) = delete;

    // Creates the file (it must not exist yet, readable by its owner only) and, with `sync`,
    // makes its name durable in its folder. False (errno set) when it cannot.
    bool Create(const std::string& path, bool sync);
    // Opens an existing file to append to it.
    bool OpenExisting(const std::string& path, bool sync);
    // Appends all bytes; with sync, on the disk when it returns. False (errno set) otherwise.
    bool Append(std::string_view bytes);
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    bool sync_ = true;
};
