/*
 * Drives the player with a small clip from the resources and checks failures to open, stepping,
 * repetitions and painting. A test names the clip and sets its options, then switches the player
 * on; qWaitFor processes Qt events while it polls, which lets the frames advance.
 */
#include "platform/qt/AviPlayer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "TestFiles.h"

namespace {

const QString kWaitClip = RW_RESOURCES_DIR "/anim.avi";

// Expects the exact message and a player that stays inactive, so the same player can be tried
// again with the next path.
void ExpectCannotOpen(AviPlayer& player) {
    try {
        player.SetActive(true);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot open AVI");
    }
    EXPECT_FALSE(player.Active());
}

TEST(AviPlayer, ClipThatCannotBeOpenedRaisesAnError) {
    TempDir folder;
    const QString garbage = QString::fromStdString(folder / "garbage.avi");
    WriteFile(folder / "garbage.avi", "RIFF this is not a clip");
    const std::string whole = ReadFile(kWaitClip.toStdString());
    const QString truncated = QString::fromStdString(folder / "truncated.avi");
    // Half of a real clip still begins like a good one, so looking at the first bytes alone would
    // not reject it.
    WriteFile(folder / "truncated.avi", whole.substr(0, whole.size() / 2));

    AviPlayer player;
    ExpectCannotOpen(player);  // no clip named at all
    for (const QString& path :
         {garbage, truncated, QString::fromStdString(folder / "missing.avi")}) {
        SCOPED_TRACE(path.toStdString());
        player.SetFileName(path);
        ExpectCannotOpen(player);
    }
    player.SetResourceName("no-such-clip");
    ExpectCannotOpen(player);
}

TEST(AviPlayer, PlaysTheClipAtItsFrameRate) {
    AviPlayer player;
    player.SetFileName(kWaitClip);
    ASSERT_TRUE(player.HasClip());
    EXPECT_EQ(player.FrameCount(), 12);
    EXPECT_EQ(player.FrameSize(), QSize(160, 11));
    EXPECT_EQ(player.FrameIntervalMs(), 83);

    player.SetActive(true);
    EXPECT_EQ(player.CurrentFrame(), 1);
    // Frame 3 is two steps from frame 1, about 166 ms at 83 ms each. The 5000 ms are only an upper
    // bound for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.CurrentFrame() >= 3; }, 5000));
    EXPECT_TRUE(player.Active());
    player.SetActive(false);
    const int stopped = player.CurrentFrame();
    // Three frame intervals without a step.
    EXPECT_FALSE(QTest::qWaitFor([&] { return player.CurrentFrame() != stopped; }, 250));
    EXPECT_EQ(player.CurrentFrame(), stopped);
}

TEST(AviPlayer, RepetitionsEndOnTheStopFrame) {
    AviPlayer player;
    player.SetFileName(kWaitClip);
    player.SetStartFrame(2);
    player.SetStopFrame(4);
    player.SetRepetitions(2);
    player.SetActive(true);
    // The start frame is there at once, before any event is processed.
    EXPECT_EQ(player.CurrentFrame(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.Active(); }, 5000));
    // After two passes over frames 2 to 4 the player switches itself off and stays on 4 instead of
    // going back to 2.
    EXPECT_EQ(player.CurrentFrame(), 4);
}

TEST(AviPlayer, PaintsTheFrameInTheMiddle) {
    AviPlayer player;
    // The frame of 160 by 11 leaves 9 and 12 pixels over. Halved and rounded down, that puts its
    // corner at (4, 6), so the second pixel checked, (9, 11), lies 5 pixels inside the frame in
    // both directions.
    player.resize(169, 23);
    player.SetBackgroundColour(QColor(1, 2, 3));
    player.SetBorderWidth(1);
    player.SetFileName(kWaitClip);
    const QImage image = player.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(1, 2, 3));          // margin
    EXPECT_NE(image.pixelColor(4 + 5, 6 + 5), QColor(1, 2, 3));  // the clip's first block
}

}  // namespace
