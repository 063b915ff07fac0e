#include "archive/ParallelDeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// What one worker keeps from task to task: the source it reads, its coders and its input.
struct WorkerCoders {
    std::size_t sourceJob = SIZE_MAX;                      // the job whose source is open
    std::optional<FileHandle> source;                      // nothing when it could not be opened
    std::array<std::unique_ptr<WholeDeflater>, 10> whole;  // one per level, made when first needed
    std::unique_ptr<Deflater> stream;  // zlib, for blocks libdeflate cannot leave open
    std::vector<std::uint8_t> input;

    FileHandle* Source(std::size_t job, const std::string& path) {
        if (sourceJob != job) {
            source = FileHandle::Open(path, FileAccess::Read, false);
            sourceJob = job;
        }
        return source ? &*source : nullptr;
    }
    WholeDeflater& Whole(int level) {
        std::unique_ptr<WholeDeflater>& coder = whole[static_cast<std::size_t>(level)];
        if (!coder) coder = std::make_unique<WholeDeflater>(level);
        return *coder;
    }
    Deflater& Stream(int level) {
        if (stream && stream->Level() == level)
            stream->Reset();
        else
            stream = std::make_unique<Deflater>(level);
        return *stream;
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
    while (const std::optional<std::size_t> index = work_.Next()) {
        std::optional<DeflatedBlock> block;
        try {
            block = Compress(tasks_[*index], coders);
        } catch (...) {
            // A coder failed or memory ran out: the writer compresses this item itself.
        }
        work_.Deliver(*index, std::move(block));
    }
}

std::optional<DeflatedBlock> ParallelDeflate::Compress(const Task& task, WorkerCoders& coders) {
    const DeflateJob& job = jobs_[task.job];
    FileHandle* source = coders.Source(task.job, job.path);
    if (!source) return std::nullopt;
    const std::size_t dictionary =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, task.offset));
    coders.input.resize(dictionary + task.length);
    if (!source->ReadAt(coders.input.data(), coders.input.size(), task.offset - dictionary))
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
        if (coders.Whole(level).Run(data, task.length, out.data) &&
            (task.last || MakeContinuable(out.data))) {
            out.startsAnew = true;
            return out;
        }
        // Else zlib below, primed with the data before the block.
    }
    Deflater& deflater = coders.Stream(level);
    if (dictionary > 0) deflater.SetDictionary(coders.input.data(), dictionary);
    deflater.Block(data, task.length, task.last, out.data);
    return out;
}

}  // namespace rw::archive
