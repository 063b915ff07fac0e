/*
 * Compares two file trees by digest and writes the difference as a delta folder. ReadFileTree
 * supplies the trees; WriteDeltaContent sorts the paths into manifest entries, copies added files
 * at once and queues changed ones as PatchJobs. RunPatchJobs then works through the queue on
 * several threads that share one lock and a memory budget. The compressed manifest is written
 * last, after the patches have succeeded.
 */
#include "release/DeltaContent.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/FileEntries.h"
#include "platform/Utf8Path.h"
#include "release/DeltaPatch.h"

namespace {

namespace fs = std::filesystem;

// An empty file gives an empty string, not nullopt: inserting no characters sets the fail bit of
// `bytes`, yet str() still returns "".
std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string WriteBytes(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    // The error is ignored here because a missing folder makes the open below fail. The one test
    // after close covers opening, writing and flushing.
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    file.close();
    return file ? std::string() : "cannot write \"" + path.string() + "\"";
}

// What patching a file of these sizes may hold at its peak: both versions, the old one's
// suffix array (four bytes a byte), the streams and zstd's tables at its strongest levels.
std::uint64_t PatchMemory(std::int64_t oldSize, std::int64_t newSize) {
    // For two versions of 100 MiB this gives 600 + 300 + 128 = 1028 MiB. Two such jobs fit the 3
    // GiB budget (2056 of 3072 MiB); a third would reach 3084 and waits. The casts come before the
    // multiplication so that it is done in 64 bits.
    return 6 * static_cast<std::uint64_t>(oldSize) + 3 * static_cast<std::uint64_t>(newSize) +
           (128u << 20);
}

// The memory the patches in flight may take together; a file that needs more runs alone.
constexpr std::uint64_t kPatchingBudget = std::uint64_t{3} << 30;

// A job belongs to the worker that took it, which fills Error and Sizes without the lock. The
// vector must not grow while workers run, as they hold references into it.
struct PatchJob {
    std::string Path;
    std::uint64_t Memory = 0;
    std::string Error;  // why it failed; empty when written
    PatchSizes Sizes;
};

// Patches one changed file into `folder`.
void RunPatchJob(PatchJob& job, const std::string& oldRoot, const std::string& newRoot,
                 const std::string& folder) {
    const auto oldBytes = ReadBytes(oldRoot + job.Path);
    const auto newBytes = ReadBytes(newRoot + job.Path);
    if (!oldBytes || !newBytes) {
        job.Error = "cannot read \"" + job.Path + "\"";
        return;
    }
    std::string error;
    const auto patch = MakeSmallestPatch(*oldBytes, *newBytes, error);
    if (!patch) {
        job.Error = "cannot patch \"" + job.Path + "\": " + error;
        return;
    }
    job.Sizes = {job.Path, patch->PrefixSize, patch->SuffixArraySize, patch->Kind};
    job.Error = WriteBytes(Utf8Path(folder + PatchEntryName(job.Path)), patch->Bytes);
}

// Runs the jobs on one worker per core, in order of start, within the memory budget; stops
// starting new ones after a failure. Returns the first failure in the jobs' order.
std::string RunPatchJobs(std::vector<PatchJob>& jobs, const std::string& oldRoot,
                         const std::string& newRoot, const std::string& folder, unsigned workers) {
    // The lock guards next, inFlight, running and failed; the patching itself runs outside it.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;
    std::uint64_t inFlight = 0;
    std::size_t running = 0;
    bool failed = false;
    const auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            // The running == 0 case lets a job larger than the whole budget start alone; without
            // it the workers would wait forever. The end of the list is tested before jobs[next]
            // is read. Waiting is for the next job in order, so a smaller later one does not
            // overtake it.
            changed.wait(held, [&] {
                return failed || next == jobs.size() || running == 0 ||
                       inFlight + jobs[next].Memory <= kPatchingBudget;
            });
            if (failed || next == jobs.size()) return;
            PatchJob& job = jobs[next++];
            inFlight += job.Memory;
            ++running;
            held.unlock();
            // An exception leaving a thread's function would end the program. Caught here, it
            // becomes the job's error and the accounting below still runs.
            try {
                RunPatchJob(job, oldRoot, newRoot, folder);
            } catch (const std::exception& failure) {  // out of memory, above all
                job.Error = "cannot patch \"" + job.Path + "\": " + failure.what();
            }
            held.lock();
            inFlight -= job.Memory;
            --running;
            failed = failed || !job.Error.empty();
            // Wakes all waiters, since one large job ending can make room for several small ones,
            // and a failure or the end of the list must reach every worker.
            changed.notify_all();
        }
    };
    // hardware_concurrency may return 0, which the clamp raises to 1. With 8 workers and 3 jobs
    // the count is 3; with no jobs the inner max keeps the upper bound from falling below the
    // lower.
    if (workers == 0) workers = std::thread::hardware_concurrency();
    const std::size_t threadCount =
        std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(jobs.size(), 1));
    std::vector<std::thread> threads;
    try {
        // Counts from 1 because the calling thread is a worker as well.
        for (std::size_t i = 1; i < threadCount; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than cores: the ones started, and this one, do all the jobs.
    }
    work();
    for (std::thread& thread : threads) thread.join();
    for (const PatchJob& job : jobs)
        if (!job.Error.empty()) return job.Error;
    return {};
}

}  // namespace

std::optional<FileTree> ReadFileTree(const std::string& root, std::string& error) {
    FileTree tree;
    std::error_code failure;
    const fs::path top = Utf8Path(root);
    for (fs::recursive_directory_iterator it(top, failure), end; !failure && it != end;
         it.increment(failure)) {
        // is_regular_file follows links, so symlinks are ruled out first; a link to a file would
        // otherwise be listed as a file.
        if (it->is_symlink(failure) || !it->is_regular_file(failure)) continue;
        const std::string path = it->path().string();
        const auto digest = FileDigestOf(path);
        const std::optional<TEntryStatus> st = FollowedEntryStatus(path);
        if (!digest || !st) {
            error = "cannot read \"" + path + "\"";
            return std::nullopt;
        }
        // The mask keeps the permission, set-id and sticky bits and drops the rest. The generic
        // form gives the key "/" separators.
        tree[fs::relative(it->path(), top).generic_string()] = {*digest, st->permissions & 07777};
    }
    // A failed step of the iterator ends the loop like a normal end, so a partly read tree is
    // turned into an error here.
    if (failure) {
        error = "cannot read \"" + root + "\": " + failure.message();
        return std::nullopt;
    }
    return tree;
}

std::string WriteDeltaContent(const std::string& oldRoot, const FileTree& oldTree,
                              const std::string& newRoot, const FileTree& newTree,
                              const TDeltaManifest& header, const std::string& folder,
                              const std::function<bool(const std::string&)>& whole,
                              std::vector<PatchSizes>* sizes, unsigned workers) {
    TDeltaManifest manifest = header;
    std::vector<PatchJob> jobs;
    for (const auto& [path, file] : newTree) {
        // Starts as Keep with the old side absent (-1 and no hash). A file whose digest is
        // unchanged stays so even if its mode differs; the entry carries the new mode.
        DeltaEntry entry{DeltaAction::Keep, path, file.Mode, -1, {}, file.Digest.Size,
                         file.Digest.Sha256};
        const auto old = oldTree.find(path);
        if (old == oldTree.end() || (whole && whole(path))) {
            entry.Action = DeltaAction::Add;
            const fs::path added = Utf8Path(folder + AddedEntryName(path));
            std::error_code error;
            // A failure here is overwritten by copy_file's own result, which then fails for want
            // of the folder. copy_file also refuses an existing target, so `folder` must not
            // already hold the added file.
            fs::create_directories(added.parent_path(), error);
            fs::copy_file(Utf8Path(newRoot + path), added, error);
            if (error) return "cannot copy \"" + path + "\": " + error.message();
        } else if (old->second.Digest != file.Digest) {
            entry.Action = DeltaAction::Patch;
            entry.OldSize = old->second.Digest.Size;
            entry.OldSha256 = old->second.Digest.Sha256;
            jobs.push_back({path, PatchMemory(entry.OldSize, entry.NewSize), {}, {}});
        }
        manifest.Entries.push_back(std::move(entry));
    }
    // Deletions follow the entries of the new tree and carry the old side alone.
    for (const auto& [path, file] : oldTree)
        if (!newTree.contains(path))
            manifest.Entries.push_back(
                {DeltaAction::Delete, path, 0, file.Digest.Size, file.Digest.Sha256, -1, {}});
    if (std::string failed = RunPatchJobs(jobs, oldRoot, newRoot, folder, workers);
        !failed.empty())
        return failed;
    // Reached after every job succeeded, so each one has its sizes; they are appended to what the
    // vector already holds.
    if (sizes)
        for (const PatchJob& job : jobs) sizes->push_back(job.Sizes);
    return WriteBytes(Utf8Path(folder + kDeltaManifestName),
                      CompressText(DeltaManifestText(manifest)));
}
