#pragma once
// Inflates the items an extraction is about to write on worker threads, ahead of the one
// thread that writes the files: small items whole, large ones span by span of their block
// map. Only data and output that fit bounded buffers are taken; the writer decodes every
// other item, and any item a worker could not inflate in full, itself, so damaged data fails
// exactly as it always did.
//
// Contract: construct and call Take, Recycle, WriteInto and StopWriting on the extracting
// thread only; workers read the archive with ReadAt, write only into the target WriteInto
// lends them, and never call events. At most a bounded number of jobs is inflated ahead of
// the writer. The destructor stops the workers and waits for them.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/FileHandle.h"
#include "archive/OrderedWork.h"
#include "archive/RawBytes.h"

namespace rw::archive {

class WholeInflater;

struct InflateJob {
    std::uint64_t start = 0;     // where the item's deflate data begins in the archive
    std::uint64_t size = 0;      // bytes of deflate data
    std::uint64_t expected = 0;  // declared uncompressed size
    // The data is one span of a larger item that more blocks follow: it ends on a byte
    // boundary without a final block, and must use all of its input.
    bool open = false;
};

struct InflatedItem {
    RawBytes data;          // exactly the declared size; empty once written
    std::uint32_t crc = 0;  // CRC-32 of the output
    std::uint64_t size = 0;  // bytes of output
    bool written = false;    // a worker wrote the output into the target (WriteInto)
};

class ParallelInflate {
  public:
    // Largest item a worker takes, in and out: with the output held ahead of the writer (16 MiB
    // at most) this keeps extraction well under 64 MiB.
    static constexpr std::uint64_t kItemLimit = 2 << 20;

    // archive: borrowed; it must stay open until destruction. Workers read it with ReadAt
    // only, so the writer's file position is never moved.
    ParallelInflate(const FileHandle& archive, std::vector<InflateJob> jobs, unsigned workers);
    ~ParallelInflate();
    ParallelInflate(const ParallelInflate&) = delete;
    ParallelInflate& operator=(const ParallelInflate&) = delete;

    std::size_t JobCount() const { return jobs_.size(); }
    const InflateJob& Job(std::size_t job) const { return jobs_[job]; }
    // Blocks until the job is inflated. Nothing when a worker could not read or inflate it to
    // exactly its declared size, or when it was passed over (taken before, or a later job was
    // taken first). Jobs before it are dropped.
    std::optional<InflatedItem> Take(std::size_t job);
    // Hands a taken item's buffer back for a later job: fresh memory for every block of a
    // large item costs a page fault for every 4 KiB of it.
    void Recycle(RawBytes buffer);
    // Lets the workers write the output of jobs first..first+count-1 (the spans of one item)
    // straight into target, each at its place from offset 0 on, so the writing takes every
    // core too; jobs inflated before come with their data. target is borrowed until
    // StopWriting, which must come before it is written otherwise, moved or closed.
    void WriteInto(std::size_t first, std::size_t count, const FileHandle& target);
    // Waits for the writes under way to end; later jobs come with their data.
    void StopWriting();

  private:
    void Work();
    std::optional<InflatedItem> Inflate(const InflateJob& job, WholeInflater& inflater,
                                        RawBytes& input);

    const FileHandle& archive_;
    std::vector<InflateJob> jobs_;

    RawBytes SpareBuffer();
    void WriteIfWanted(std::size_t job, InflatedItem& item);

    std::mutex writeMutex_;
    std::condition_variable writeEnded_;
    const FileHandle* target_ = nullptr;
    std::size_t targetFirst_ = 0;
    std::vector<std::uint64_t> targetOffsets_;  // of each job from targetFirst_ on
    unsigned writesUnderWay_ = 0;

    std::mutex spareMutex_;
    std::vector<RawBytes> spare_;  // at most kSpareBuffers

    OrderedWork<InflatedItem> work_;
    std::vector<std::thread> workers_;
};

}  // namespace rw::archive
