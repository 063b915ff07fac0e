// The hidden folder inside a site where `pack` prepares a release, and the renames that move
// what it prepared into place. Blocking, calling thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Outcome.h"
#include "platform/FileLock.h"
#include "platform/Utf8Path.h"

namespace rw::publish {

// A hidden folder inside the site (so renames out of it stay on one file system), removed
// with whatever is left in it when this goes. The site folder itself goes too when this
// created it and nothing else came into it. While it lives, a lock file inside tells other
// runs that it is in use; a folder whose lock nobody holds was left by a run that crashed or
// was killed, and the next one removes it.
class StagingFolder {
  public:
    explicit StagingFolder(const std::string& site);
    ~StagingFolder() { Remove(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Ready() const { return !path_.empty(); }
    std::filesystem::path Path() const { return Utf8Path(path_); }
    // What the destructor does, at once; again does nothing. Safe from the thread that stops
    // the program, as long as the caller keeps the working thread from placing files meanwhile.
    void Remove();

  private:
    std::string site_;
    std::string path_;  // set once, so the stopping thread may read it
    std::optional<TFileLock> lock_;
    bool createdSite_ = false;
    std::atomic<bool> removed_{false};
};

// The name every staging folder begins with, below the site.
inline constexpr const char* kStagingPrefix = ".rw-publish-";

// Removes the staging folders of earlier runs that no run holds any more; the names of those
// removed.
std::vector<std::string> RemoveAbandonedStaging(const std::string& site);

// Renames from to to; the message names both.
Outcome Move(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace rw::publish
