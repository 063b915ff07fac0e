#include "archive/ParallelInflate.h"

#include <libdeflate.h>

#include <algorithm>

#include "archive/DeflateCoders.h"

namespace rw::archive {
namespace {

// Items inflated ahead of the writer: enough to keep every core busy while the writer waits
// for the disk or streams a large item through a pipe of its own, few enough to bound memory
// (the output of those ahead stays under kAheadBytes, but for the writer's next item).
constexpr std::size_t kAheadPerWorker = 64;
constexpr std::uint64_t kAheadBytes = 16 << 20;
// A final stored block of no bytes: bit 1 says final, type 0 stored, then length 0 and its
// complement.
constexpr std::uint8_t kFinalEmptyBlock[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
// Buffers kept for reuse: about one for each worker and the writer, a few MiB.
constexpr std::size_t kSpareBuffers = 3;

std::vector<std::uint64_t> OutputSizes(const std::vector<InflateJob>& jobs) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(jobs.size());
    for (const InflateJob& job : jobs) sizes.push_back(job.expected);
    return sizes;
}

}  // namespace

ParallelInflate::ParallelInflate(const FileHandle& archive, std::vector<InflateJob> jobs,
                                 unsigned workers)
    : archive_(archive),
      jobs_(std::move(jobs)),
      work_(OutputSizes(jobs_), kAheadPerWorker * std::max(1u, workers), kAheadBytes) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { Work(); });
}

ParallelInflate::~ParallelInflate() {
    work_.Stop();
    for (std::thread& worker : workers_) worker.join();
}

std::optional<InflatedItem> ParallelInflate::Take(std::size_t job) { return work_.Take(job); }

void ParallelInflate::Recycle(RawBytes buffer) {
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(buffer));
}

void ParallelInflate::WriteInto(std::size_t first, std::size_t count, const FileHandle& target) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    target_ = &target;
    targetFirst_ = first;
    targetOffsets_.clear();
    std::uint64_t offset = 0;
    for (std::size_t job = first; job < first + count && job < jobs_.size(); ++job) {
        targetOffsets_.push_back(offset);
        offset += jobs_[job].expected;
    }
}

void ParallelInflate::StopWriting() {
    std::unique_lock<std::mutex> lock(writeMutex_);
    target_ = nullptr;
    writeEnded_.wait(lock, [&] { return writesUnderWay_ == 0; });
}

void ParallelInflate::WriteIfWanted(std::size_t job, InflatedItem& item) {
    const FileHandle* target = nullptr;
    std::uint64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (!target_ || job < targetFirst_ || job - targetFirst_ >= targetOffsets_.size()) return;
        target = target_;
        offset = targetOffsets_[job - targetFirst_];
        ++writesUnderWay_;
    }
    // A write that fails (a full disk, say) is left to the writer, which asks about it.
    const bool written = target->WriteAt(item.data.data(), item.data.size(), offset);
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        --writesUnderWay_;
    }
    writeEnded_.notify_all();
    if (!written) return;
    item.written = true;
    Recycle(std::move(item.data));
    item.data = RawBytes();
}

RawBytes ParallelInflate::SpareBuffer() {
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (spare_.empty()) return {};
    RawBytes buffer = std::move(spare_.back());
    spare_.pop_back();
    buffer.clear();  // a larger size then costs no copy of the old bytes
    return buffer;
}

void ParallelInflate::Work() {
    std::optional<WholeInflater> inflater;
    try {
        inflater.emplace();
    } catch (...) {
        // No memory for a decompressor: the writer decodes every item itself.
    }
    RawBytes input;
    while (const std::optional<std::size_t> index = work_.Next()) {
        std::optional<InflatedItem> item;
        try {
            if (inflater) item = Inflate(jobs_[*index], *inflater, input);
            if (item) WriteIfWanted(*index, *item);
        } catch (...) {
            // Out of memory: the writer decodes this item itself.
        }
        work_.Deliver(*index, std::move(item));
    }
}

std::optional<InflatedItem> ParallelInflate::Inflate(const InflateJob& job, WholeInflater& inflater,
                                                     RawBytes& input) {
    if (job.size > kItemLimit || job.expected > kItemLimit) return std::nullopt;
    const auto size = static_cast<std::size_t>(job.size);
    input.resize(size + (job.open ? std::size(kFinalEmptyBlock) : 0));
    if (!archive_.ReadAt(input.data(), size, job.start)) return std::nullopt;
    // An open span is ended here, so it inflates as a stream of its own.
    if (job.open) std::copy(std::begin(kFinalEmptyBlock), std::end(kFinalEmptyBlock), &input[size]);
    InflatedItem out;
    out.data = SpareBuffer();
    out.data.resize(static_cast<std::size_t>(job.expected));
    // Room for exactly the declared size: data that inflates beyond it, or short of it, is
    // left to the writer, which names the fault.
    std::size_t produced = 0;
    std::size_t used = 0;
    if (!inflater.Run(input.data(), input.size(), out.data.data(), out.data.size(), produced,
                      &used) ||
        produced != out.data.size() || (job.open && used != input.size()))
        return std::nullopt;
    out.crc = libdeflate_crc32(0, out.data.data(), out.data.size());
    out.size = out.data.size();
    return out;
}

}  // namespace rw::archive
