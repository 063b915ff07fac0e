// Fuzz target of the AVI reader: reads the bytes as the animation player reads a clip, and
// checks that what it hands out stays within the sizes it promises.

#include "FuzzSupport.h"
#include "documents/AviClip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto clip = ReadAviClip(rw::fuzz::Bytes(data, size));
    if (!clip) return 0;
    rw::fuzz::Check(clip->width > 0 && clip->width <= kAviMaxSide, "width out of range");
    rw::fuzz::Check(clip->height > 0 && clip->height <= kAviMaxSide, "height out of range");
    const auto pixels = static_cast<uint64_t>(clip->width) * static_cast<uint64_t>(clip->height);
    rw::fuzz::Check(pixels * clip->frames.size() <= kAviMaxPixels, "more pixels than the limit");
    for (const auto& frame : clip->frames)
        rw::fuzz::Check(frame.size() == pixels, "a frame of the wrong size");
    return 0;
}
