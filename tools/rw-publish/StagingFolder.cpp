#include "StagingFolder.h"

#include "platform/FileEntries.h"

namespace rw::publish {

namespace fs = std::filesystem;

StagingFolder::StagingFolder(const std::string& site) : site_(site) {
    std::error_code error;
    createdSite_ = !fs::exists(site_, error);
    fs::create_directories(site_, error);
    if (auto made = MakeUniqueFolder((fs::path(site_) / ".rw-publish-").string())) path_ = *made;
}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
    if (createdSite_ && fs::is_empty(site_, ignored)) fs::remove(site_, ignored);
}

Outcome Move(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error)
        return Outcome::Failure("cannot move \"" + from.string() + "\" to \"" + to.string() +
                                "\": " + error.message());
    return Outcome::Success();
}

}  // namespace rw::publish
