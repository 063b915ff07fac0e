/*
 * Turns byte counts and event times into the download window's texts and gauge values. Update
 * keeps the time and byte count of the last sample and derives the time left from the progress
 * since then; SizeText puts that stored text before the current counts. The percentage, gauge and
 * duration helpers keep no state.
 */
#include "download/DownloadProgress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kMaxShownSeconds = 99 * 3600;

}  // namespace

DownloadProgress::DownloadProgress(TimePoint preparedAt) : lastEstimateTime_(preparedAt) {}

void DownloadProgress::Update(TimePoint now, std::int64_t total, std::int64_t readed) {
    // The distance is taken in either direction because the system clock can be set back during a
    // download.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            now > lastEstimateTime_ ? now - lastEstimateTime_ : lastEstimateTime_ - now)
            .count();
    // Past this point elapsed is above 5000, so the division by it below cannot hit zero.
    if (elapsed <= kEstimateInterval.count()) return;

    const std::int64_t delta = readed - lastEstimateBytes_;
    // The sample moves on even when no estimate follows, so after a restart the next rate is
    // measured from the new, lower count.
    lastEstimateTime_ = now;
    lastEstimateBytes_ = readed;
    // No bytes since the last estimate, or fewer (a download that started over): there is
    // no rate to go by, so the last text stays.
    if (delta <= 0) return;

    // The intervals like the last one still needed, times the length of that interval.
    const std::int64_t intervals = (total - readed) / delta;
    std::int64_t secs;
    // Tests by division, since the product itself could overflow; the maximum is then shown as
    // "more than 99 h".
    if (intervals > std::numeric_limits<std::int64_t>::max() / elapsed)
        secs = std::numeric_limits<std::int64_t>::max();
    else
        secs = intervals * elapsed / 1000;
    estimateText_ = "Estimated left time: " + (secs >= 1 ? DurationText(secs) : std::string("1s"));
}

std::string DownloadProgress::SizeText(std::int64_t total, std::int64_t readed) const {
    return estimateText_ + "  (" + std::to_string(readed / 1024) + " Kb of " +
           std::to_string(total / 1024) + " Kb)";
}

DownloadProgress::GaugeSpan DownloadProgress::GaugeOf(std::int64_t total, std::int64_t readed) {
    // 3 GiB exceeds INT_MAX, so one shift halves it to 1,610,612,736. Position gets the same shift
    // and stays within the range.
    int shift = 0;
    while ((total >> shift) > INT_MAX) ++shift;
    return {static_cast<int>(total >> shift),
            static_cast<int>(std::clamp<std::int64_t>(readed, 0, total) >> shift)};
}

std::string DownloadProgress::PercentText(std::int64_t total, std::int64_t readed) {
    long long percent = 0;
    if (total > 0) {
        const std::int64_t position = std::clamp<std::int64_t>(readed, 0, total);
        // Rounded down, so 999 of 1000 bytes show 99% and 100% waits for the last byte.
        percent =
            static_cast<long long>(std::floor(100.0L * static_cast<long double>(position) / total));
    }
    return "  (" + std::to_string(percent) + "%)";
}

std::string DownloadProgress::DurationText(std::int64_t secs) {
    if (secs > kMaxShownSeconds) return "more than 99 h";
    if (secs < 60) return std::to_string(secs) + " sec";
    if (secs / 60 < 60) {
        if (secs % 60 != 0)
            return std::to_string(secs / 60) + " min  " + std::to_string(secs % 60) + " sec";
        return std::to_string(secs / 60) + " min";
    }
    // Leftover seconds are dropped: 3725 gives "1 h  2 min".
    return std::to_string(secs / 3600) + " h  " + std::to_string(secs % 3600 / 60) + " min";
}
