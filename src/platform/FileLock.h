// An exclusive lock on a file that keeps processes apart: held while the object lives,
// given up by the system when the process ends, however it ends. Blocking disk access on
// the calling thread; never waits for the lock.
#pragma once

#include <optional>
#include <string>

class TFileLock {
  public:
    // Takes the lock on `path` (made when missing) without waiting and writes `holder` into
    // the file for whoever finds it taken. None when another holds it or the file cannot be
    // opened; `taken` says which.
    static std::optional<TFileLock> TryTake(const std::string& path, const std::string& holder,
                                            bool* taken = nullptr);
    // What the holder wrote into the lock file; empty when it cannot be read.
    static std::string HolderOf(const std::string& path);

    ~TFileLock();
    TFileLock(TFileLock&& other) noexcept;
    TFileLock& operator=(TFileLock&& other) noexcept;
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

  private:
    explicit TFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
