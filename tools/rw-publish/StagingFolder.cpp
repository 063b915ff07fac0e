#include "StagingFolder.h"

#include "platform/FileEntries.h"
#include "platform/Utf8Path.h"

namespace rw::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "in-use.lock";

}  // namespace

std::vector<std::string> RemoveAbandonedStaging(const std::string& site) {
    std::vector<std::string> removed;
    std::error_code error;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(Utf8Path(site), error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().starts_with(kStagingPrefix) &&
            it->is_directory(error) && !it->is_symlink(error))
            candidates.push_back(it->path());
    for (const fs::path& folder : candidates) {
        // A lock that can be taken belongs to nobody: its run has ended without cleaning up.
        {
            auto lock = TFileLock::TryTake((folder / kLockName).string(), "rw-publish");
            if (!lock) continue;
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        removed.push_back(folder.filename().string());
    }
    return removed;
}

StagingFolder::StagingFolder(const std::string& site) : site_(site) {
    std::error_code error;
    createdSite_ = !fs::exists(Utf8Path(site_), error);
    fs::create_directories(Utf8Path(site_), error);
    auto made = MakeUniqueFolder((Utf8Path(site_) / kStagingPrefix).string());
    if (!made) return;
    path_ = *made;
    lock_ = TFileLock::TryTake((Utf8Path(path_) / kLockName).string(), "rw-publish pack");
}

void StagingFolder::Remove() {
    if (removed_.exchange(true)) return;
    lock_.reset();  // Windows removes no file that is still open
    std::error_code ignored;
    if (!path_.empty()) {
        // Renamed away first, so that what a working thread still writes into the folder
        // fails instead of coming back after the removal; in place where the rename fails.
        const fs::path leaving = Utf8Path(path_ + "-removed");
        std::error_code renamed;
        fs::rename(Utf8Path(path_), leaving, renamed);
        if (!renamed) fs::remove_all(leaving, ignored);
        fs::remove_all(Utf8Path(path_), ignored);
    }
    if (createdSite_ && fs::is_empty(Utf8Path(site_), ignored)) fs::remove(Utf8Path(site_), ignored);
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
