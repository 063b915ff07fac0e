#pragma once
// Work numbered 0..count-1 done by worker threads ahead of one consumer that takes the results
// in order. Workers start at most `aheadLimit` items past the consumer and, when items have
// costs, no item that would take the cost of those ahead past `budget` (the consumer's next
// item always starts); results the consumer no longer wants (it took a later item) are
// dropped, so memory stays bounded.
//
// Contract: Next and Deliver are called by the workers, Take by the one consumer thread, Stop
// by the owner before it joins the workers. The one lock guards only this bookkeeping.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace rw::archive {

template <typename Result>
class OrderedWork {
  public:
    OrderedWork(std::size_t count, std::size_t aheadLimit)
        : count_(count), aheadLimit_(aheadLimit) {}
    // costs: one per item, in the unit of budget (bytes, say).
    OrderedWork(const std::vector<std::uint64_t>& costs, std::size_t aheadLimit,
                std::uint64_t budget)
        : count_(costs.size()), aheadLimit_(aheadLimit), budget_(budget) {
        costBefore_.reserve(costs.size() + 1);
        costBefore_.push_back(0);
        for (const std::uint64_t cost : costs) costBefore_.push_back(costBefore_.back() + cost);
    }

    // The next item a worker should do; nothing once everything is handed out or Stop ran.
    // Blocks while the worker is far enough ahead of the consumer.
    std::optional<std::size_t> Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            if (next_ < consumed_) next_ = consumed_;
            return stopping_ || next_ >= count_ || (next_ < consumed_ + aheadLimit_ && Affordable());
        });
        if (stopping_ || next_ >= count_) return std::nullopt;
        return next_++;
    }

    // The worker's result for an item; nothing when it could not do it.
    void Deliver(std::size_t index, std::optional<Result> result) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (index >= consumed_) done_[index] = std::move(result);
        }
        changed_.notify_all();
    }

    // Blocks until the item is done. Nothing when the worker could not do it, or when it was
    // passed over (taken before, or a later item was taken first). Items before it are dropped.
    std::optional<Result> Take(std::size_t index) {
        if (index >= count_) return std::nullopt;
        std::unique_lock<std::mutex> lock(mutex_);
        if (index < consumed_) return std::nullopt;
        // Items before this one are not wanted any more; workers pass them over.
        consumed_ = index;
        done_.erase(done_.begin(), done_.lower_bound(index));
        changed_.notify_all();
        // A worker starts it soon if none has yet (nothing before it is wanted), and delivers
        // whatever comes of it.
        changed_.wait(lock, [&] { return done_.count(index) > 0; });
        std::optional<Result> result;
        if (auto found = done_.find(index); found != done_.end()) {
            result = std::move(found->second);
            done_.erase(found);
        }
        consumed_ = index + 1;
        if (next_ < consumed_) next_ = consumed_;
        changed_.notify_all();
        return result;
    }

    // Ends every Next; the owner then joins its workers.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

  private:
    bool Affordable() const {
        return costBefore_.empty() || next_ == consumed_ ||
               costBefore_[next_ + 1] - costBefore_[consumed_] <= budget_;
    }

    const std::size_t count_;
    const std::size_t aheadLimit_;
    const std::uint64_t budget_ = 0;
    std::vector<std::uint64_t> costBefore_;  // costs of the items before each, when costed
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // next item a worker starts
    std::size_t consumed_ = 0;  // items below it are no longer wanted
    std::map<std::size_t, std::optional<Result>> done_;
    bool stopping_ = false;
};

}  // namespace rw::archive
