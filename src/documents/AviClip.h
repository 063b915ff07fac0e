// Reader of uncompressed AVI clips: the RIFF form "AVI " with its header list (main header,
// one video stream of 16-, 24- or 32-bit DIB frames) and the "movi" list of frames; an index
// ("idx1") may follow and is not needed. Pure: the caller hands in the bytes.
//
// Every size in the file is checked against what is there and against fixed limits, so a
// truncated or hostile file yields nothing rather than a crash or a huge allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct AviClip {
    int width = 0;
    int height = 0;
    uint32_t microSecPerFrame = 0;
    // Frames top row first, each width * height pixels as 0xFFRRGGBB.
    std::vector<std::vector<uint32_t>> frames;

    int FrameCount() const { return static_cast<int>(frames.size()); }
};

// Limits well above any animation clip, far below what would exhaust memory.
inline constexpr int kAviMaxSide = 2048;
inline constexpr uint64_t kAviMaxPixels = 32u * 1024 * 1024;  // over all frames

// Reads a clip; nothing when the bytes are not an uncompressed AVI clip this reader knows.
std::optional<AviClip> ReadAviClip(std::string_view bytes);
