// The hidden folder inside a site where `pack` prepares a release, and the renames that move
// what it prepared into place. Blocking, calling thread.
#pragma once

#include <filesystem>
#include <string>

#include "Outcome.h"
#include "platform/Utf8Path.h"

namespace rw::publish {

// A hidden folder inside the site (so renames out of it stay on one file system), removed
// with whatever is left in it when this goes. The site folder itself goes too when this
// created it and nothing else came into it.
class StagingFolder {
  public:
    explicit StagingFolder(const std::string& site);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Ready() const { return !path_.empty(); }
    std::filesystem::path Path() const { return Utf8Path(path_); }

  private:
    std::string site_;
    std::string path_;
    bool createdSite_ = false;
};

// Renames from to to; the message names both.
Outcome Move(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace rw::publish
