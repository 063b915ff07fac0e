// The download window's texts, driven by a clock of the test's own.
#include "download/DownloadProgress.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
const DownloadProgress::TimePoint kPrepared{std::chrono::hours(24 * 365 * 50)};

}  // namespace

TEST(DownloadProgressTest, DurationTexts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "1 sec"},
        {59, "59 sec"},
        {60, "1 min"},
        {120, "2 min"},
        {200, "3 min  20 sec"},
        {3599, "59 min  59 sec"},
        {3600, "1 h  0 min"},
        {3720, "1 h  2 min"},
        {99 * 3600, "99 h  0 min"},
        {99 * 3600 + 1, "more than 99 h"},
        {std::int64_t{1} << 40, "more than 99 h"},
    };
    for (const auto& [secs, text] : cases) {
        SCOPED_TRACE(secs);
        EXPECT_EQ(DownloadProgress::DurationText(secs), text);
    }
}

TEST(DownloadProgressTest, PercentFollowsTheBytesAndSizesAreWholeKilobytes) {
    EXPECT_EQ(DownloadProgress::PercentText(1023, 511), "  (49%)");
    EXPECT_EQ(DownloadProgress::PercentText(1023, 1023), "  (100%)");
    EXPECT_EQ(DownloadProgress::PercentText(0, 0), "  (0%)");
    EXPECT_EQ(DownloadProgress::PercentText(3, 2), "  (66%)");
    // Sizes beyond 32 bits.
    const std::int64_t big = std::int64_t{5} << 30;
    EXPECT_EQ(DownloadProgress::PercentText(big, big / 2), "  (50%)");

    const DownloadProgress progress(kPrepared);
    EXPECT_EQ(progress.SizeText(1023, 1023), "  (0 Kb of 0 Kb)");
    EXPECT_EQ(progress.SizeText(big, 2047), "  (1 Kb of 5242880 Kb)");
}

TEST(DownloadProgressTest, EstimateIsMadeOnlyAfterMoreThanFiveSecondsAndThenKept) {
    DownloadProgress progress(kPrepared);
    const std::int64_t total = 1000000;
    progress.Update(kPrepared + milliseconds(1000), total, 1000);
    progress.Update(kPrepared + milliseconds(5000), total, 5000);
    EXPECT_EQ(progress.EstimateText(), "");
    EXPECT_EQ(progress.SizeText(total, 5000), "  (4 Kb of 976 Kb)");

    // 5001 ms for 10000 bytes: 99 more such intervals, 495 s.
    progress.Update(kPrepared + milliseconds(5001), total, 10000);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: 8 min  15 sec");
    EXPECT_EQ(progress.SizeText(total, 10000),
              "Estimated left time: 8 min  15 sec  (9 Kb of 976 Kb)");

    // Within five seconds of the last estimate the text stays, whatever the rate.
    progress.Update(kPrepared + milliseconds(10001), total, 900000);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: 8 min  15 sec");

    // 6000 ms for 490000 bytes: 500000 left is one whole such interval, 6 s.
    progress.Update(kPrepared + milliseconds(11001), total, 500000);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: 6 sec");

    // An estimate at the read that completes the file says "1s".
    progress.Update(kPrepared + milliseconds(17000), total, total);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: 1s");
}

TEST(DownloadProgressTest, ClockGoingBackCountsAsElapsedAndRestartsKeepTheText) {
    DownloadProgress progress(kPrepared);
    const std::int64_t total = std::int64_t{300} << 20;
    // The wall clock set back by a minute: the difference counts, as a distance.
    progress.Update(kPrepared - milliseconds(60000), total, std::int64_t{1} << 20);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: 4 h  59 min");

    // A download that started over has fewer bytes than at the last estimate: no rate.
    progress.Update(kPrepared, total, 1000);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: 4 h  59 min");
}

TEST(DownloadProgressTest, VerySlowLargeTransfersSayMoreThan99Hours) {
    DownloadProgress progress(kPrepared);
    const std::int64_t total = std::int64_t{3} << 30;
    // One byte in an hour, three GiB to go: far beyond 32 bits of seconds.
    progress.Update(kPrepared + std::chrono::hours(1), total, 1);
    EXPECT_EQ(progress.EstimateText(), "Estimated left time: more than 99 h");
}
