// The live transfers of a session: who the close wakes, and who it turns away.
#include "platform/HttpLiveTransfers.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct CountingTransfer : WakeableTransfer {
    void Wake() override { ++wakes; }
    int wakes = 0;
};

}  // namespace

TEST(HttpLiveTransfersTest, TheCloseWakesTheJoinedAndTurnsAwayLaterOnes) {
    // Three transfers around one close: the first stays joined, the second leaves before the
    // close, the third comes after it.
    struct Case {
        const char* what;
        bool joinsBeforeClose;
        bool leavesBeforeClose;
        bool joinsAfterClose;
        bool joined;  // what its join said
        int wakes;
    };
    const Case cases[] = {
        {"joined at the close", true, false, false, true, 1},
        {"left before the close", true, true, false, true, 0},
        {"came after the close", false, false, true, false, 0},
    };
    HttpLiveTransfers live;
    std::array<CountingTransfer, std::size(cases)> transfers;
    std::array<bool, std::size(cases)> joined{};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].joinsBeforeClose) joined[i] = live.Join(transfers[i]);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].leavesBeforeClose) live.Leave(transfers[i]);
    EXPECT_FALSE(live.IsClosed());
    live.CloseAll();
    EXPECT_TRUE(live.IsClosed());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].joinsAfterClose) joined[i] = live.Join(transfers[i]);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(joined[i], cases[i].joined);
        EXPECT_EQ(transfers[i].wakes, cases[i].wakes);
    }
}

TEST(HttpLiveTransfersTest, ClosingAgainWakesWhoIsStillThereAndLetsItLeave) {
    HttpLiveTransfers live;
    CountingTransfer pending;
    ASSERT_TRUE(live.Join(pending));
    live.CloseAll();
    live.CloseAll();
    EXPECT_EQ(pending.wakes, 2);
    live.Leave(pending);
    live.CloseAll();
    EXPECT_EQ(pending.wakes, 2);
}
