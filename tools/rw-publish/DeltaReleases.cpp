/*
 * Makes delta archives that lead from older releases to a new one. MakeDeltas picks the sources,
 * unpacks the new release once, and for each source unpacks the old release, writes and packs the
 * difference, and applies the result as a trial. A delta reaches the new release's folder only
 * after it has passed that trial and the size limit. What goes wrong with one old release becomes
 * a note and the others go on; trouble with the new release itself, or with moving a finished
 * delta, fails the whole call.
 */
#include "DeltaReleases.h"

#include <algorithm>
#include <filesystem>

#include "ReleaseArchives.h"
#include "platform/Utf8Path.h"
#include "updateclient/UpdateProtocol.h"
#include "release/DeltaContent.h"
#include "release/DeltaManifest.h"
#include "installation/DeltaRelease.h"
#include "release/ReleaseManifest.h"
#include "installation/ReleasePathRules.h"
#include "installation/ZipUnpack.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// Tells deltas from full archives in the same folder: the delta from 1.0 is from-1.0.zip.
constexpr const char* kDeltaPrefix = "from-";

// The release's archives, in the order the updater installs them.
std::vector<std::string> ArchivesOf(const std::string& releaseFolder) {
    // A folder that cannot be read gives an empty list, which MakeDeltas notes as a release
    // without archives.
    std::vector<std::string> archives;
    std::error_code error;
    for (fs::directory_iterator it(Utf8Path(releaseFolder), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".zip") && !name.starts_with(kDeltaPrefix))
            archives.push_back(it->path().string());
    }
    // A directory is listed in no particular order, so the names are sorted.
    std::sort(archives.begin(), archives.end());
    return archives;
}

Outcome Unpack(const std::vector<std::string>& archives, const std::string& into) {
    std::error_code error;
    fs::create_directories(Utf8Path(into), error);
    for (const std::string& archive : archives)
        if (std::string failure = UnpackZip(archive, into + "/"); !failure.empty())
            return Outcome::Failure(failure);
    return Outcome::Success();
}

// The delta applied to a fresh unpack of the old release must give the new release exactly.
Outcome CheckDelta(const std::string& delta, const std::vector<std::string>& oldArchives,
                   const std::string& work, const TDeltaManifest& header, const FileTree& newTree) {
    // The old release is unpacked again rather than taken from the tree the delta was made from,
    // so the trial does not depend on that tree.
    if (Outcome ok = Unpack(oldArchives, work + "/old"); !ok.Ok) return ok;
    std::error_code ignored;
    fs::create_directories(Utf8Path(work + "/apply"), ignored);
    const DeltaBuild build = BuildFromDelta(delta, {work + "/old/", work + "/apply/", {}, {}, {}},
                                            header.From, header.To);
    if (!build.Ok()) return Outcome::Failure("the delta does not apply: " + build.Text);
    std::string error;
    const std::optional<FileTree> built = ReadFileTree(build.TreeRoot, error);
    if (!built) return Outcome::Failure(error);
    // Content and mode must both agree, so a file that lost its executable bit counts as
    // different.
    for (const auto& [path, file] : newTree) {
        const auto found = built->find(path);
        if (found == built->end() || found->second.Digest != file.Digest ||
            found->second.Mode != file.Mode)
            return Outcome::Failure("the delta gives another \"" + path + "\"");
    }
    // Each new path has been found by now, so a different count can only mean extra files: 3
    // expected and 4 built is one too many.
    if (built->size() != newTree.size()) return Outcome::Failure("the delta gives more files");
    return Outcome::Success();
}

std::uint64_t TotalSize(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    std::error_code error;
    for (const std::string& path : paths) total += fs::file_size(Utf8Path(path), error);
    return total;
}

}  // namespace

// Gives at most `count` older releases, newest first. With folders 1.0, 1.1, 1.2 and 2.0, new
// version 2.0 and a count of 2, the result is 1.2 and 1.1.
std::vector<std::string> DeltaSources(const std::string& releasesFolder,
                                      const std::string& newVersion, std::size_t count) {
    std::vector<std::string> versions;
    std::error_code error;
    for (fs::directory_iterator it(Utf8Path(releasesFolder), error), end; !error && it != end;
         it.increment(error)) {
        const std::string version = it->path().filename().string();
        // The new release may already have its folder here; it is not newer than itself and so
        // drops out.
        if (it->is_directory(error) && IsNewerRelease(newVersion, version))
            versions.push_back(version);
    }
    std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
        return IsNewerRelease(a, b);
    });
    // Cut only after sorting, so that the oldest are the ones dropped.
    if (versions.size() > count) versions.resize(count);
    return versions;
}

Result<MadeDeltas> MakeDeltas(const DeltaPlan& plan) {
    MadeDeltas made;
    const std::vector<std::string> sources =
        DeltaSources(plan.ReleasesFolder, plan.NewVersion, kDeltaSources);
    // No older release is no error: the result is empty and nothing gets unpacked.
    if (sources.empty()) return made;
    std::vector<std::string> newArchives;
    for (const std::string& name : plan.NewArchives)
        newArchives.push_back((Utf8Path(plan.NewRelease) / name).string());
    // Unpacked once and shared by the deltas from all sources.
    const std::string newRoot = plan.WorkFolder + "/new";
    if (Outcome ok = Unpack(newArchives, newRoot); !ok.Ok) return ok;
    std::string error;
    const std::optional<FileTree> newTree = ReadFileTree(newRoot + "/", error);
    if (!newTree) return Outcome::Failure(error);
    const std::uint64_t fullSize = TotalSize(newArchives);

    for (const std::string& from : sources) {
        plan.Progress("Making the delta from " + from + " ...");
        const std::string work = plan.WorkFolder + "/" + from;
        const std::vector<std::string> oldArchives =
            ArchivesOf((Utf8Path(plan.ReleasesFolder) / Utf8Path(from)).string());
        // Notes the reason and removes the source's work folder. It cannot leave the loop itself,
        // so each call needs a continue after it.
        const auto skip = [&](const std::string& why) {
            made.Notes.push_back("no delta from " + from + ": " + why);
            std::error_code ignored;
            fs::remove_all(Utf8Path(work), ignored);
        };
        if (oldArchives.empty()) {
            skip("its release holds no archive");
            continue;
        }
        if (Outcome ok = Unpack(oldArchives, work + "/unpacked"); !ok.Ok) {
            skip(ok.Message);
            continue;
        }
        const std::optional<FileTree> oldTree = ReadFileTree(work + "/unpacked/", error);
        if (!oldTree) {
            skip(error);
            continue;
        }
        // The two versions go into the delta's content, and CheckDelta applies it with the same
        // pair.
        const TDeltaManifest header{from, plan.NewVersion, {}};
        const KeptFiles kept{{}, plan.KeepMasks};
        if (std::string error = WriteDeltaContent(
                work + "/unpacked/", *oldTree, newRoot + "/", *newTree, header, work + "/content/",
                [&kept](const std::string& path) { return kept.Holds(path); });
            !error.empty()) {
            skip(error);
            continue;
        }
        // Patches are compressed already: the archive stores them.
        const std::string base = kDeltaPrefix + from;
        auto packed = PackRelease({work + "/content", work, base, 0, 0});
        if (!packed) {
            skip(packed.Message);
            continue;
        }
        const std::string delta = work + "/" + base + ".zip";
        // Done while the delta is still in the work folder, so one that fails is removed with it.
        if (Outcome ok = CheckDelta(delta, oldArchives, work + "/check", header, *newTree);
            !ok.Ok) {
            skip(ok.Message);
            continue;
        }
        const std::uint64_t size = TotalSize({delta});
        // The limit is a fraction of the full archives' total size. If it were 0.5, a delta of 6
        // MB for a full release of 10 MB would be passed over, and one of exactly 5 MB kept.
        if (static_cast<double>(size) > kDeltaLimit * static_cast<double>(fullSize)) {
            skip(std::to_string(size) + " bytes, more than " +
                 std::to_string(static_cast<int>(kDeltaLimit * 100)) + "% of the full release");
            continue;
        }
        std::error_code moveError;
        // A rename generally does not cross file systems, so the work folder should be on the same
        // one as the new release.
        fs::rename(Utf8Path(delta), Utf8Path(plan.NewRelease) / (base + ".zip"), moveError);
        if (moveError)
            return Outcome::Failure("cannot move \"" + delta + "\": " + moveError.message());
        // Both lists grow together, so the same index means the same delta.
        made.Sources.push_back(from);
        made.Files.push_back(base + ".zip");
        std::error_code ignored;
        fs::remove_all(Utf8Path(work), ignored);
    }
    return made;
}

}  // namespace rw::publish
