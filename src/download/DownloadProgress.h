// The texts of the download window: bytes received, percentage and the estimate of the time
// left, renewed at most every five seconds. Handed the time of each progress event, so tests
// drive it with a clock of their own.
//
// Pure computation; one object per download window, used on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class DownloadProgress {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    // A new estimate is made only at an event more than this long after the last one.
    static constexpr std::chrono::milliseconds kEstimateInterval{5000};

    // `preparedAt`: when the window was prepared; the first estimate counts from there.
    explicit DownloadProgress(TimePoint preparedAt);

    // One progress event: `readed` of `total` bytes received at `now`. Renews the estimate
    // when it is due.
    void Update(TimePoint now, std::int64_t total, std::int64_t readed);

    // "Estimated left time: ..." after the first estimate, empty before.
    const std::string& EstimateText() const { return estimateText_; }

    // The size label: the estimate text, then "  (" R/1024 " Kb of " T/1024 " Kb)".
    std::string SizeText(std::int64_t total, std::int64_t readed) const;

    // The percentage label: "  (" + whole percent + "%)"; 0 when the total is 0.
    static std::string PercentText(std::int64_t total, std::int64_t readed);

    // The gauge's range and position for `readed` of `total` bytes: a gauge counts in int, so
    // large sizes are scaled down alike.
    struct GaugeSpan {
        int range;
        int position;
    };
    static GaugeSpan GaugeOf(std::int64_t total, std::int64_t readed);

    // A duration in seconds as the window writes it: "45 sec", "3 min  20 sec", "2 min",
    // "1 h  2 min", and "more than 99 h" above 99 hours.
    static std::string DurationText(std::int64_t secs);

  private:
    std::string estimateText_;
    TimePoint lastEstimateTime_;
    std::int64_t lastEstimateBytes_ = 0;
};
