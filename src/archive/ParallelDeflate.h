#pragma once
// Compresses the data of the items a commit is about to write on worker threads, ahead of
// the one thread that writes the archive, with libdeflate (at WholeBufferLevel: faster than
// zlib, and at the top level smaller). An item of up to 4 MiB is one task, compressed whole. A
// larger item is cut into the commit's input blocks, each compressed on its own and, but for
// the last, left open (MakeContinuable), so the blocks join into one raw deflate stream. A
// block that cannot be left open goes through zlib instead, primed with the 32 KiB before it.
//
// Contract: construct and call Take on the writing thread only; workers never touch the
// archive or call events. At most a bounded number of blocks is compressed ahead of the
// writer, so memory stays bounded whatever the items hold. The destructor stops the
// workers and waits for them.

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/OrderedWork.h"

namespace rw::archive {

struct DeflateJob {
    std::string path;        // source file, opened by the worker itself
    std::uint64_t size = 0;  // bytes the writer expects to read
    int level = 6;           // 1..9
    std::size_t block = 0;   // input block size
};

struct DeflatedBlock {
    std::vector<std::uint8_t> data;  // raw deflate
    std::uint32_t crc = 0;           // CRC-32 of the block's input alone
    std::size_t inputSize = 0;
    bool startsAnew = false;  // refers to nothing before the block (not primed with it)
};

class ParallelDeflate {
  public:
    ParallelDeflate(std::vector<DeflateJob> jobs, unsigned workers);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    std::size_t JobCount() const { return jobs_.size(); }
    const DeflateJob& Job(std::size_t job) const { return jobs_[job]; }
    // Blocks until the job's task number `block` (its only one for a whole item, else its
    // input block of that number) is compressed. Nothing when a worker could not read it in
    // full, or when it was passed over (taken before, or a later task was taken first): the
    // caller then compresses the item itself. Tasks before it are dropped.
    std::optional<DeflatedBlock> Take(std::size_t job, std::size_t block);

  private:
    struct Task {
        std::size_t job;
        std::uint64_t offset;
        std::size_t length;
        bool last;
    };
    void Work();
    std::optional<DeflatedBlock> Compress(const Task& task, struct WorkerCoders& coders);

    // The jobs cut into tasks: a whole item, or one input block of a larger one.
    static std::vector<Task> SplitIntoTasks(const std::vector<DeflateJob>& jobs,
                                            std::vector<std::size_t>& firstTask);

    std::vector<DeflateJob> jobs_;
    std::vector<std::size_t> firstTask_;  // index of each job's first task, then the count
    std::vector<Task> tasks_;
    OrderedWork<DeflatedBlock> work_;
    std::vector<std::thread> workers_;
};

// Workers for this machine: one per core.
unsigned DeflateWorkers();

}  // namespace rw::archive
