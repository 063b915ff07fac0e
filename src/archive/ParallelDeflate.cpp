#include "archive/ParallelDeflate.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "archive/DeflateCoders.h"
#include "archive/FileHandle.h"

namespace rw::archive {
namespace {

constexpr std::size_t kWindow = 32768;
// Items from this size on are compressed whole by libdeflate. Smaller ones go through zlib:
// there libdeflate's gain is small, and tiny items keep the bytes they always had.
constexpr std::size_t kWholeBufferMinimum = 16384;
// Items up to this size are one task, compressed in one call: with blocks in flight this
// bounds memory to a few tens of MiB.
constexpr std::uint64_t kWholeItemLimit = 4 << 20;
// Tasks compressed ahead of the writer, per worker: enough to keep every core busy while
// the writer waits for a slow one, few enough to bound memory (under 9 MiB a task).
constexpr std::size_t kAheadPerWorker = 3;

}  // namespace

// The coders one worker keeps from block to block.
struct WorkerCoders {
    std::array<libdeflate_compressor*, 10> compressors{};  // one per level, made when first needed
    z_stream stream{};
    int streamLevel = -1;
    std::vector<std::uint8_t> input;

    ~WorkerCoders() {
        for (libdeflate_compressor* c : compressors)
            if (c) libdeflate_free_compressor(c);
        if (streamLevel >= 0) deflateEnd(&stream);
    }
};

unsigned DeflateWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<ParallelDeflate::Task> ParallelDeflate::SplitIntoTasks(
    const std::vector<DeflateJob>& jobs, std::vector<std::size_t>& firstTask) {
    std::vector<Task> tasks;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        firstTask.push_back(tasks.size());
        const DeflateJob& job = jobs[j];
        if (job.size <= kWholeItemLimit) {
            tasks.push_back({j, 0, static_cast<std::size_t>(job.size), true});
            continue;
        }
        for (std::uint64_t at = 0; at < job.size; at += job.block) {
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(job.block, job.size - at));
            tasks.push_back({j, at, length, at + length >= job.size});
        }
    }
    firstTask.push_back(tasks.size());
    return tasks;
}

ParallelDeflate::ParallelDeflate(std::vector<DeflateJob> jobs, unsigned workers)
    : jobs_(std::move(jobs)),
      tasks_(SplitIntoTasks(jobs_, firstTask_)),
      work_(tasks_.size(), kAheadPerWorker * std::max(1u, workers)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { Work(); });
}

ParallelDeflate::~ParallelDeflate() {
    work_.Stop();
    for (std::thread& worker : workers_) worker.join();
}

std::optional<DeflatedBlock> ParallelDeflate::Take(std::size_t job, std::size_t block) {
    if (job >= jobs_.size()) return std::nullopt;
    const std::size_t task = firstTask_[job] + block;
    if (task >= firstTask_[job + 1]) return std::nullopt;
    return work_.Take(task);
}

void ParallelDeflate::Work() {
    WorkerCoders coders;
    int fd = -1;
    std::size_t openJob = jobs_.size();
    while (const std::optional<std::size_t> index = work_.Next()) {
        std::optional<DeflatedBlock> block;
        try {
            block = Compress(tasks_[*index], fd, openJob, coders);
        } catch (...) {
            // Out of memory: the writer compresses this item itself.
        }
        work_.Deliver(*index, std::move(block));
    }
    if (fd >= 0) ::close(fd);
}

std::optional<DeflatedBlock> ParallelDeflate::Compress(const Task& task, int& fd,
                                                       std::size_t& openJob, WorkerCoders& coders) {
    const DeflateJob& job = jobs_[task.job];
    if (openJob != task.job) {
        if (fd >= 0) ::close(fd);
        fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        openJob = task.job;
    }
    if (fd < 0) return std::nullopt;
    const std::size_t dictionary =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, task.offset));
    coders.input.resize(dictionary + task.length);
    if (!ReadFully(fd, coders.input.data(), coders.input.size(), task.offset - dictionary))
        return std::nullopt;
    const std::uint8_t* data = coders.input.data() + dictionary;

    DeflatedBlock out;
    out.inputSize = task.length;
    out.crc = libdeflate_crc32(0, data, task.length);
    const int level = std::clamp(job.level, 1, 9);
    const bool whole = task.offset == 0 && task.last;
    if (!whole || task.length >= kWholeBufferMinimum) {
        // libdeflate, for a whole item or for one block of a larger one, which then has to
        // leave its stream open for the next.
        libdeflate_compressor*& compressor = coders.compressors[static_cast<std::size_t>(level)];
        if (!compressor) compressor = libdeflate_alloc_compressor(WholeBufferLevel(level));
        if (!compressor) return std::nullopt;
        out.data.resize(libdeflate_deflate_compress_bound(compressor, task.length));
        const std::size_t n = libdeflate_deflate_compress(compressor, data, task.length,
                                                          out.data.data(), out.data.size());
        out.data.resize(n);
        if (n > 0 && (task.last || MakeContinuable(out.data))) return out;
        // Else zlib below, primed with the data before the block.
    }
    if (coders.streamLevel != level) {
        if (coders.streamLevel >= 0) deflateEnd(&coders.stream);
        coders.stream = z_stream{};
        coders.streamLevel = -1;
        if (deflateInit2(&coders.stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return std::nullopt;
        coders.streamLevel = level;
    } else if (deflateReset(&coders.stream) != Z_OK) {
        return std::nullopt;
    }
    z_stream& s = coders.stream;
    if (dictionary > 0 &&
        deflateSetDictionary(&s, coders.input.data(), static_cast<uInt>(dictionary)) != Z_OK)
        return std::nullopt;
    out.data.resize(deflateBound(&s, task.length) + 16);
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(task.length);
    s.next_out = out.data.data();
    s.avail_out = static_cast<uInt>(out.data.size());
    const int rc = deflate(&s, task.last ? Z_FINISH : Z_SYNC_FLUSH);
    if (task.last ? rc != Z_STREAM_END : (rc != Z_OK || s.avail_in != 0)) return std::nullopt;
    out.data.resize(out.data.size() - s.avail_out);
    return out;
}

}  // namespace rw::archive
