/*
 * Feeds AVI bytes to ReadAviClip and checks the optional clip that comes back. The bytes are
 * either real clips read from RW_RESOURCES_DIR or small files that TestAvi builds in memory, with
 * its fields set before Bytes() is called. Readable input is judged by size, frame count and
 * pixels, which lie in one array per frame, top row first; unreadable input must give an empty
 * optional.
 */
#include "platform/AviClip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "AviTestFiles.h"

namespace {

// Pixels are packed as 0xRRGGBB. The cast keeps the low eight bits after the shift, so 0xFF8040
// gives 0xFF here, 0x80 for green and 0x40 for blue.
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
        const auto clip = ReadAviClip(ReadTestFile(std::string(RW_RESOURCES_DIR) + "/" + c.file));
        ASSERT_TRUE(clip.has_value());
        EXPECT_EQ(clip->width, c.width);
        EXPECT_EQ(clip->height, c.height);
        EXPECT_EQ(clip->FrameCount(), c.frames);
        // 83333 microseconds a frame is 12 frames a second, so the 12 frames of anim.avi last
        // about one second.
        EXPECT_EQ(clip->microSecPerFrame, 83333u);
    }
}

TEST(AviClip, WaitClipRowsComeTopFirst) {
    const auto clip = ReadAviClip(ReadTestFile(RW_RESOURCES_DIR "/anim.avi"));
    ASSERT_TRUE(clip.has_value());
    // Row 0 is the background; the first block is lit in the first frame only.
    const auto& first = clip->frames[0];
    const uint32_t corner = first[0];
    EXPECT_NEAR(Red(corner), 191, 8);
    EXPECT_NEAR(Green(corner), 205, 8);
    EXPECT_NEAR(Blue(corner), 240, 8);
    // Index is row * width + column: row 5, column 5 of a 160 pixel wide frame is element 805.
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
        // Top-down cases show up as a negative depth in a failure message, so -24 and 24 stay
        // apart.
        SCOPED_TRACE(c.bits * (c.topDown ? -1 : 1));
        // Width 3 makes the rows need padding at every depth but 32 bits.
        TestAvi avi;
        // Rows are padded to a multiple of 4 bytes: three pixels take 6 bytes stored as 8 at 16
        // bits, 9 stored as 12 at 24 bits, and exactly 12 at 32 bits.
        avi.width = 3;
        avi.height = 2;
        avi.bits = c.bits;
        avi.topDown = c.topDown;
        // Six different colours over two rows, so that swapped rows, swapped channels or a wrong
        // row length all change some pixel.
        avi.frames = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080}};
        const auto clip = ReadAviClip(avi.Bytes());
        ASSERT_TRUE(clip.has_value());
        ASSERT_EQ(clip->FrameCount(), 1);
        const auto& pixels = clip->frames[0];
        const uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // A 16-bit pixel has too few bits to give each channel back exactly; its levels lie
            // about 8 apart, which the tolerance allows for.
            EXPECT_NEAR(Red(pixels[i]), Red(expected[i]), 8);
            EXPECT_NEAR(Green(pixels[i]), Green(expected[i]), 8);
            EXPECT_NEAR(Blue(pixels[i]), Blue(expected[i]), 8);
        }
    }
}

TEST(AviClip, RefusesTruncatedFiles) {
    const std::string whole = ReadTestFile(RW_RESOURCES_DIR "/anim.avi");
    // The whole file has to be readable first, or the refusals below would prove nothing about the
    // cut.
    ASSERT_TRUE(ReadAviClip(whole).has_value());
    // Starts with no bytes at all. The odd step lets the cuts fall at changing offsets within the
    // 2 and 4 byte fields.
    for (size_t size = 0; size < whole.size(); size += 97) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(ReadAviClip(std::string_view(whole).substr(0, size)).has_value());
    }
}

TEST(AviClip, RefusesWhatItCannotPlay) {
    // Each change touches one property of a default TestAvi, so a clip that is accepted points
    // straight at the check concerned.
    const std::vector<std::pair<const char*, std::function<void(TestAvi&)>>> cases = {
        {"compressed", [](TestAvi& a) { a.compression = 0x47504A4D; }},
        {"8-bit palette", [](TestAvi& a) { a.bits = 8; }},
        {"no frames", [](TestAvi& a) { a.frames.clear(); }},
        {"huge width", [](TestAvi& a) { a.width = 100000; }},
        {"zero height", [](TestAvi& a) { a.height = 0; }},
        {"short frame", [](TestAvi& a) { a.frameBytesCut = 1; }},
        {"audio stream only", [](TestAvi& a) { a.streamType = "auds"; }},
        {"other form", [](TestAvi& a) { a.form = "WAVE"; }},
        {"chunk larger than the file", [](TestAvi& a) { a.hugeMoviSize = true; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        TestAvi avi;
        change(avi);
        EXPECT_FALSE(ReadAviClip(avi.Bytes()).has_value());
    }
    EXPECT_FALSE(ReadAviClip("").has_value());
    // Long enough to hold headers, but without a RIFF tag.
    EXPECT_FALSE(ReadAviClip(std::string(5000, '\xFF')).has_value());
}

TEST(AviClip, EmptyFrameChunksRepeatThePreviousFrame) {
    TestAvi avi;
    // The second frame is an empty chunk. It still counts as a frame, which keeps the clip's
    // timing, and shows the pixels of the first.
    avi.frames = {{0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}, {}};
    avi.width = 2;
    avi.height = 2;
    const auto clip = ReadAviClip(avi.Bytes());
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(clip->FrameCount(), 2);
    EXPECT_EQ(clip->frames[1], clip->frames[0]);
}

}  // namespace
