// TargetFolderChain: the folders of the last target path, kept open.

#include "archive/PathNames.h"
#include "archive/TargetFolder.h"

namespace rw::archive {
namespace {

// Folders kept open below the base: deep enough for any real installation, and a path of
// thousands of segments still costs no more than this many descriptors.
constexpr std::size_t kMaxKeptSteps = 32;

// Empty segments are dropped, so "a//b/" gives "a" and "b", and an empty path gives none.
std::vector<std::string> Segments(const std::string& relative) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) segments.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

}  // namespace

void TargetFolderChain::Clear() {
    deeper_.reset();
    folders_.clear();
    steps_.clear();
    base_.clear();
}

// The returned pointer aims into the chain and holds only until the next Open or Clear.
const TargetFolder* TargetFolderChain::Open(const std::string& base, const std::string& relative,
                                            bool create, std::string& failedAt) {
    // steps_ does not record this folder, so a new path cannot be matched against it.
    deeper_.reset();
    if (folders_.empty() || base != base_ || create != created_) {
        Clear();
        std::optional<TargetFolder> opened = TargetFolder::OpenBase(base, create);
        if (!opened) {
            failedAt = base;
            return nullptr;
        }
        base_ = base;
        created_ = create;
        folders_.push_back(std::move(*opened));
    }
    const std::vector<std::string> segments = Segments(relative);
    std::size_t shared = 0;
    // After "a/b/c", the path "a/b/d" shares 2 steps: "c" is closed, and only "d" is opened.
    while (shared < steps_.size() && shared < segments.size() && steps_[shared] == segments[shared])
        ++shared;
    steps_.resize(shared);
    // folders_[0] is the base, so folders_ holds one entry more than steps_; hence the + 1.
    folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(shared) + 1, folders_.end());

    std::string reached = WithTrailingSlash(base);
    for (std::size_t i = 0; i < shared; ++i) reached += segments[i] + "/";
    for (std::size_t i = shared; i < segments.size(); ++i) {
        reached += segments[i];
        const TargetFolder& parent = deeper_ ? *deeper_ : folders_.back();
        std::optional<TargetFolder> child = parent.OpenChild(segments[i], create);
        // Folders opened before the failure stay in step with steps_, and the next call can reuse
        // them.
        if (!child) {
            failedAt = reached;
            deeper_.reset();
            return nullptr;
        }
        reached += "/";
        if (steps_.size() < kMaxKeptSteps && !deeper_) {
            steps_.push_back(segments[i]);
            folders_.push_back(std::move(*child));
        } else {
            // The child is already open, so its parent can be let go here. In a path of 34
            // segments, the last two pass through deeper_ in turn.
            deeper_ = std::move(child);
        }
    }
    return deeper_ ? &*deeper_ : &folders_.back();
}

}  // namespace rw::archive
