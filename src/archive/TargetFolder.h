#pragma once
// A folder that extraction writes into, opened below the base folder one step at a time
// without following symbolic links, so a link already in the target (or one made by an
// earlier item) can never lead a write outside. Names inside it are single path segments.
// Owns its descriptor; every call blocks on the disk and reports failure by its result.

#include <optional>
#include <string>
#include <vector>

#include "archive/FileHandle.h"
#include "archive/FileSystem.h"

namespace rw::archive {

class TargetFolder {
  public:
    // Opens base, created with its parents when create is true; base itself is the caller's
    // and may be reached through links.
    static std::optional<TargetFolder> OpenBase(const std::string& base, bool create);
    // Opens the folder segment (one path segment, no "..") in this one, created when missing
    // and create is true. A segment that is a symbolic link or not a folder fails.
    std::optional<TargetFolder> OpenChild(const std::string& segment, bool create) const;

    TargetFolder(TargetFolder&& other) noexcept;
    TargetFolder& operator=(TargetFolder&& other) noexcept;
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;
    ~TargetFolder();

    // Status of the entry itself (a link is not followed); nothing when it does not exist.
    std::optional<FileStatus> StatEntry(const std::string& name) const;
    // A new file of that name, read/write; nothing when anything is there already.
    std::optional<FileHandle> CreateNew(const std::string& name) const;
    // A new file with a unique hidden name in this folder, read/write.
    std::optional<FileHandle> CreateTemporary(std::string& name) const;
    // Renames from over to, replacing a file or link there.
    bool Replace(const std::string& from, const std::string& to) const;
    bool Remove(const std::string& name) const;
    // Makes name a symbolic link to target, replacing a file or link there.
    bool MakeLink(const std::string& target, const std::string& name) const;

  private:
    explicit TargetFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The folders of the last path opened, kept open from the base down: the items of an archive
// come folder by folder, so the next one mostly opens no step at all, or only those below
// the folder its path shares with the last. Each kept descriptor stays the folder it was
// opened as, whatever is renamed meanwhile.
class TargetFolderChain {
  public:
    // The folder relative below base (segments separated by "/"), base opened by OpenBase and
    // each step by OpenChild; nullptr on failure, with failedAt set to the path of the step
    // that failed. The result stays valid until the next call or Clear.
    const TargetFolder* Open(const std::string& base, const std::string& relative, bool create,
                             std::string& failedAt);
    void Clear();

  private:
    std::string base_;
    bool created_ = false;              // opened with create
    std::vector<std::string> steps_;    // steps_[i] is the segment below folders_[i]
    std::vector<TargetFolder> folders_;  // base, then one folder per kept step
    std::optional<TargetFolder> deeper_;  // a folder below the deepest kept one
};

}  // namespace rw::archive
