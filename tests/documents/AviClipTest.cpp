/*
 * Checks that ReadAviClip turns AVI bytes into frames of 0xRRGGBB pixels, top row first, and gives
 * an empty result for input it cannot use. The input is either a clip from the resource folder,
 * read with ReadFile, or a small file that TestAvi builds in memory from settings the test has
 * changed. The last test damages the real clips at random and checks only the bounds that an
 * accepted clip must keep.
 */
#include "documents/AviClip.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "AviTestFiles.h"
#include "TestFiles.h"

namespace {

// The cast keeps the low byte after the shift: for 0xFF8040, p >> 8 is 0xFF80 and Green returns
// 0x80.
uint8_t Red(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
uint8_t Green(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
uint8_t Blue(uint32_t p) { return static_cast<uint8_t>(p); }

TEST(AviClip, ReadsTheProgramsClips) {
    struct Case {
        const char* file;
        int width, height, frames;
    };
    for (const Case& c : {Case{"anim.avi", 160, 11, 12}, Case{"wheel.avi", 64, 64, 16}}) {
        SCOPED_TRACE(c.file);
        const auto clip = ReadAviClip(ReadFile(std::string(RW_RESOURCES_DIR) + "/" + c.file));
        ASSERT_TRUE(clip.has_value());
        EXPECT_EQ(clip->width, c.width);
        EXPECT_EQ(clip->height, c.height);
        EXPECT_EQ(clip->FrameCount(), c.frames);
        EXPECT_EQ(clip->microSecPerFrame, 83333u);
    }
}

TEST(AviClip, WaitClipRowsComeTopFirst) {
    const auto clip = ReadAviClip(ReadFile(RW_RESOURCES_DIR "/anim.avi"));
    ASSERT_TRUE(clip.has_value());
    // Row 0 is the background; the first block is lit in the first frame only.
    const auto& first = clip->frames[0];
    const uint32_t corner = first[0];
    EXPECT_NEAR(Red(corner), 191, 8);
    EXPECT_NEAR(Green(corner), 205, 8);
    EXPECT_NEAR(Blue(corner), 240, 8);
    // Rows lie end to end without padding, so the pixel at x 5, y 5 has the index 5 * 160 + 5 =
    // 805.
    const uint32_t lit = first[5 * 160 + 5];
    EXPECT_LT(Red(lit), 40);
    EXPECT_NE(clip->frames[6][5 * 160 + 5], lit);
}

TEST(AviClip, DecodesEveryDepthAndRowOrder) {
    struct Case {
        int bits;
        bool topDown;
    };
    for (const Case& c : {Case{16, false}, Case{24, false}, Case{24, true}, Case{32, false}}) {
        SCOPED_TRACE(c.bits * (c.topDown ? -1 : 1));
        // Width 3 makes the rows need padding at every depth but 32 bits.
        TestAvi avi;
        // AVI rows are padded to four bytes: 3 pixels use 6 of 8 bytes at 16 bits, 9 of 12 at 24
        // bits, and exactly 12 at 32 bits.
        avi.width = 3;
        avi.height = 2;
        avi.bits = c.bits;
        avi.topDown = c.topDown;
        avi.frames = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080}};
        const auto clip = ReadAviClip(avi.Bytes());
        ASSERT_TRUE(clip.has_value());
        ASSERT_EQ(clip->FrameCount(), 1);
        const auto& pixels = clip->frames[0];
        const uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The margin of 8 covers the low colour bits that a 16-bit pixel cannot hold.
            EXPECT_NEAR(Red(pixels[i]), Red(expected[i]), 8);
            EXPECT_NEAR(Green(pixels[i]), Green(expected[i]), 8);
            EXPECT_NEAR(Blue(pixels[i]), Blue(expected[i]), 8);
        }
    }
}

TEST(AviClip, RefusesTruncatedFiles) {
    const std::string whole = ReadFile(RW_RESOURCES_DIR "/anim.avi");
    ASSERT_TRUE(ReadAviClip(whole).has_value());
    // 97 is one more than a multiple of 4, so successive cuts fall on every alignment in turn.
    for (size_t size = 0; size < whole.size(); size += 97) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(ReadAviClip(std::string_view(whole).substr(0, size)).has_value());
    }
}

TEST(AviClip, RefusesWhatItCannotPlay) {
    const std::vector<std::pair<const char*, std::function<void(TestAvi&)>>> cases = {
        {"compressed", [](TestAvi& a) { a.compression = 0x47504A4D; }},
        {"8-bit palette", [](TestAvi& a) { a.bits = 8; }},
        {"no frames", [](TestAvi& a) { a.frames.clear(); }},
        {"huge width", [](TestAvi& a) { a.width = 100000; }},
        {"zero height", [](TestAvi& a) { a.height = 0; }},
        {"height that cannot be negated", [](TestAvi& a) { a.height = INT_MIN; }},
        {"short frame", [](TestAvi& a) { a.frameBytesCut = 1; }},
        {"audio stream only", [](TestAvi& a) { a.streamType = "auds"; }},
        {"other form", [](TestAvi& a) { a.form = "WAVE"; }},
        {"chunk larger than the file", [](TestAvi& a) { a.hugeMoviSize = true; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from fresh defaults, so one change cannot leak into the next. A refusal
        // points to the change only while the defaults themselves make a readable clip.
        TestAvi avi;
        change(avi);
        EXPECT_FALSE(ReadAviClip(avi.Bytes()).has_value());
    }
    EXPECT_FALSE(ReadAviClip("").has_value());
    EXPECT_FALSE(ReadAviClip(std::string(5000, '\xFF')).has_value());
}

TEST(AviClip, EmptyFrameChunksRepeatThePreviousFrame) {
    TestAvi avi;
    avi.frames = {{0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}, {}};
    avi.width = 2;
    avi.height = 2;
    const auto clip = ReadAviClip(avi.Bytes());
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(clip->FrameCount(), 2);
    EXPECT_EQ(clip->frames[1], clip->frames[0]);
}

TEST(AviClip, MangledClipsNeverCrash) {
    // Deterministic damage to real clips: sizes and counts overwritten with edge values,
    // bytes flipped, spans cut out or repeated, the file cut short.
    const std::string clips[] = {ReadFile(RW_RESOURCES_DIR "/anim.avi"),
                                 ReadFile(RW_RESOURCES_DIR "/wheel.avi")};
    // 0xFFFFFFF8 wraps to 0 when the 8 bytes of a chunk header are added in 32 bits; 160 and 11
    // are the width and height of anim.avi.
    const uint32_t edgeValues[] = {0,          1,          2,          0x7FFFFFFF, 0x80000000,
                                   0xFFFFFFFF, 0xFFFFFFF8, 0x00010000, 160,        11};
    // The fixed seed repeats the same damage on each run. All rounds share the generator, so
    // replaying one round means running those before it.
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
        std::string bytes = clips[round % 2];
        const int edits = 1 + static_cast<int>(random() % 6);
        // The size is checked before each edit because an erase may have shortened the string.
        // With at least 9 bytes left, span - 4 is at least 5, so the modulo has a nonzero divisor
        // and four bytes from at stay inside.
        for (int e = 0; e < edits && bytes.size() > 8; ++e) {
            // Most of what matters sits in the headers: aim half of the edits there.
            const size_t span = random() % 2 ? std::min<size_t>(bytes.size(), 300) : bytes.size();
            const size_t at = random() % (span - 4);
            switch (random() % 4) {
                case 0: {
                    const uint32_t v = edgeValues[random() % std::size(edgeValues)];
                    // The low byte goes first, as AVI stores its numbers: 0x00010000 becomes 00 00
                    // 01 00.
                    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
                    break;
                }
                case 1:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 2:
                    bytes.erase(at, 1 + random() % 64);
                    break;
                case 3:
                    bytes.insert(at, bytes.substr(at, 1 + random() % 64));
                    break;
            }
        }
        // The + 1 allows the full length and keeps the divisor nonzero when the string is empty.
        if (round % 5 == 0) bytes.resize(random() % (bytes.size() + 1));
        SCOPED_TRACE(round);
        const auto clip = ReadAviClip(bytes);
        // Refusing a damaged clip is a valid outcome; only an accepted one has bounds to keep.
        if (!clip) continue;
        EXPECT_GT(clip->width, 0);
        EXPECT_LE(clip->width, kAviMaxSide);
        EXPECT_GT(clip->height, 0);
        EXPECT_LE(clip->height, kAviMaxSide);
        for (const auto& frame : clip->frames)
            ASSERT_EQ(frame.size(), static_cast<size_t>(clip->width) * clip->height);
    }
}

}  // namespace
