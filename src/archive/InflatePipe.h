#pragma once
// Streams one item's deflate data through zlib on a thread of its own, a few output blocks
// ahead of the thread that writes them: for an item too large to inflate in one call, the
// inflating and the writing then take a core each.
//
// Contract: construct, call Next and destroy on one thread. The inflating thread only reads
// the borrowed archive with ReadAt, so it must stay open until destruction, and never calls
// events. Destruction stops it and waits for it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/FileHandle.h"
#include "archive/RawBytes.h"

namespace rw::archive {

class InflatePipe {
  public:
    struct Block {
        RawBytes data;
        std::uint64_t inputAt = 0;  // where the compressed data it came from begins
    };
    // End: the stream ended within its data. OutOfInput: all data used, no end seen. Error:
    // damaged, beyond the limit, or unreadable.
    enum class Outcome { Running, End, OutOfInput, Error };

    // Inflates size bytes at start in the archive; stops after `limit` bytes of output, so
    // data that inflates far beyond its declared size costs no more than a block.
    InflatePipe(const FileHandle& archive, std::uint64_t start, std::uint64_t size,
                std::uint64_t limit);
    ~InflatePipe();
    InflatePipe(const InflatePipe&) = delete;
    InflatePipe& operator=(const InflatePipe&) = delete;

    // The next block of output, in order; nothing once the stream ended, failed or ran out of
    // input. Blocks until there is one.
    std::optional<Block> Next();
    // How the stream ended, once Next gave nothing.
    Outcome Result() const { return outcome_; }

  private:
    void Run();
    Outcome Inflate();
    bool Hand(Block block);  // false when the reader is gone

    const FileHandle& archive_;
    const std::uint64_t start_;
    const std::uint64_t size_;
    const std::uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> ready_;
    bool finished_ = false;  // the inflating thread delivers nothing more
    bool stopping_ = false;
    Outcome outcome_ = Outcome::Running;
    std::thread thread_;
};

}  // namespace rw::archive
