#include "StagingFolder.h"

#include "platform/FileEntries.h"
#include "platform/Utf8Path.h"

namespace rw::publish {

namespace fs = std::filesystem;

StagingFolder::StagingFolder(const std::string& site) : site_(site) {
    std::error_code error;
    createdSite_ = !fs::exists(Utf8Path(site_), error);
    fs::create_directories(Utf8Path(site_), error);
    if (auto made = MakeUniqueFolder((Utf8Path(site_) / ".rw-publish-").string())) path_ = *made;
}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(Utf8Path(path_), ignored);
    if (createdSite_ && fs::is_empty(Utf8Path(site_), ignored))
        fs::remove(Utf8Path(site_), ignored);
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
