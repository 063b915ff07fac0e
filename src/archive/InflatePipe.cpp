/*
 * Passes inflated blocks from a worker thread to a reader through a short queue that one mutex and
 * one condition variable guard. The constructor starts Run, whose Inflate reads the archive piece
 * by piece and gives each filled block to Hand, while Next takes them out in order. Run stores the
 * outcome together with finished_ under the lock, so the outcome is settled by the time Next
 * returns nothing.
 */
#include "archive/InflatePipe.h"

#include <algorithm>

#include "archive/DeflateCoders.h"

namespace rw::archive {
namespace {

constexpr std::size_t kInputBlock = 1 << 20;
constexpr std::size_t kOutputBlock = 1 << 20;
// Blocks inflated ahead of the writer: enough to ride out a slow write, few enough to keep
// memory to a few MiB.
constexpr std::size_t kBlocksAhead = 3;

}  // namespace

// thread_ is the last member declared, so the mutex, queue and flags are already initialised when
// Run starts using them.
InflatePipe::InflatePipe(const FileHandle& archive, std::uint64_t start, std::uint64_t size,
                         std::uint64_t limit)
    : archive_(archive), start_(start), size_(size), limit_(limit), thread_([this] { Run(); }) {}

InflatePipe::~InflatePipe() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // Wakes a Hand that waits on a full queue; otherwise the join below could wait forever.
    changed_.notify_all();
    thread_.join();
}

std::optional<InflatePipe::Block> InflatePipe::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
    // Blocks queued before the end are still delivered: only an empty queue ends the reading, even
    // when finished_ is set.
    if (ready_.empty()) return std::nullopt;
    Block block = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return block;
}

bool InflatePipe::Hand(Block block) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || ready_.size() < kBlocksAhead; });
    if (stopping_) return false;
    ready_.push_back(std::move(block));
    changed_.notify_all();
    return true;
}

void InflatePipe::Run() {
    Outcome outcome = Outcome::Error;
    try {
        outcome = Inflate();
    } catch (...) {
        // zlib could not start, or memory ran out: the item fails.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
        finished_ = true;
    }
    changed_.notify_all();
}

InflatePipe::Outcome InflatePipe::Inflate() {
    Inflater inflater;
    RawBytes input(
        static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, size_)));
    const auto outputSize = static_cast<std::size_t>(std::min<std::uint64_t>(kOutputBlock, limit_));
    std::uint64_t produced = 0;
    for (std::uint64_t consumed = 0; consumed < size_;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, size_ - consumed));
        if (!archive_.ReadAt(input.data(), n, start_ + consumed)) return Outcome::Error;
        consumed += n;
        const std::uint8_t* in = input.data();
        while (true) {
            // Checked before each call, so output passes limit_ by less than one block. With a
            // limit of 1.5 MiB, two full blocks can come out, and a third pass fails.
            if (produced >= limit_) return Outcome::Error;
            Block block;
            block.data.resize(outputSize);
            // consumed already counts this piece, so subtracting n gives its offset from start_:
            // 1048576 for the second piece.
            block.inputAt = consumed - n;
            std::size_t count = 0;
            const Inflater::Result result =
                inflater.Run(in, n, block.data.data(), block.data.size(), count);
            in = nullptr;
            if (result == Inflater::Result::Error) return Outcome::Error;
            block.data.resize(count);
            produced += count;
            if (count > 0 && !Hand(std::move(block))) return Outcome::Error;  // reader gone
            // Input after the end of the stream is not used.
            if (result == Inflater::Result::End) return Outcome::End;
            if (!inflater.Pending()) break;
            if (count == 0) return Outcome::Error;  // no progress: damaged data
        }
    }
    return Outcome::OutOfInput;
}

}  // namespace rw::archive
