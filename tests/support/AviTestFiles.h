// Builds small AVI files for tests, with knobs to break them in one place at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct TestAvi {
    int width = 2;
    int height = 2;
    int bits = 24;
    // Changes both the order in which rows are written and the sign of the height in the stream
    // format.
    bool topDown = false;
    uint32_t compression = 0;
    std::string form = "AVI ";
    std::string streamType = "vids";
    size_t frameBytesCut = 0;  // bytes missing from each frame
    bool hugeMoviSize = false;
    // Frames top row first as 0xRRGGBB; an empty frame is written as an empty chunk.
    std::vector<std::vector<uint32_t>> frames = {{0x112233, 0x445566, 0x778899, 0xAABBCC}};

    // Builds the file from the inside out, because each chunk and list states its size ahead of
    // its contents.
    std::string Bytes() const {
        // Rows are padded to whole groups of four bytes: two pixels of 24 bits are 48 bits, and
        // (48 + 31) / 32 * 4 gives 8 bytes, 6 of pixels and 2 of padding. A negative width counts
        // as 0.
        const size_t stride = ((static_cast<size_t>(width > 0 ? width : 0) * bits + 31) / 32) * 4;
        std::string movi;
        for (const auto& frame : frames) {
            std::string data;
            if (!frame.empty()) {
                for (int row = 0; row < height; ++row) {
                    const int y = topDown ? row : height - 1 - row;
                    std::string line;
                    for (int x = 0; x < width; ++x) {
                        const size_t at = static_cast<size_t>(y) * width + x;
                        // Pixels missing from a short frame are written as black.
                        AppendPixel(line, at < frame.size() ? frame[at] : 0);
                    }
                    line.resize(stride, '\0');
                    data += line;
                }
                // The cut comes before the chunk is made, so the chunk's size agrees with the
                // shortened data. Cutting more than there is leaves an empty chunk.
                data.resize(data.size() - std::min(frameBytesCut, data.size()));
            }
            movi += Chunk("00db", data);
        }
        std::string avih = U32(83333) + std::string(12, '\0') + U32(frames.size()) + U32(0) +
                           U32(1) + U32(0) + U32(width) + U32(height) + std::string(16, '\0');
        std::string strh = streamType + "DIB " + std::string(48, '\0');
        std::string strf = U32(40) + U32(width) + U32(topDown ? -height : height) + U16(1) +
                           U16(bits) + U32(compression) + std::string(20, '\0');
        std::string hdrl = List(
            "hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
        std::string moviList = List("movi", movi);
        // Bytes 4 to 7 of a list hold its size. Only this claim grows, while the data and the
        // outer size stay as they were.
        if (hugeMoviSize) moviList.replace(4, 4, U32(0x7FFFFFF0));
        return List("AVI ", hdrl + moviList, "RIFF").replace(8, 4, form);
    }

  private:
    void AppendPixel(std::string& out, uint32_t rgb) const {
        const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        if (bits == 16) {
            // Keeps the top five bits of each colour: 0x112233 gives 2, 4 and 6, packed as 0x0886.
            out += U16(static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
        } else if (bits >= 24) {
            out += static_cast<char>(b);
            out += static_cast<char>(g);
            out += static_cast<char>(r);
            if (bits == 32) out += '\0';
        } else {
            // Other depths get one zero byte per pixel, and the caller then fits the row to the
            // stride.
            out += '\0';
        }
    }
    static std::string U32(uint64_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
        return s;
    }
    static std::string U16(uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    }
    static std::string Chunk(const std::string& id, const std::string& data) {
        // Odd data gets a padding byte that the size does not count: three bytes are stored as
        // four with a size of 3.
        return id + U32(data.size()) + data + (data.size() % 2 ? std::string(1, '\0') : "");
    }
    static std::string List(const std::string& type, const std::string& body,
                            const std::string& kind = "LIST") {
        // The extra 4 counts the type, which lies inside the list.
        return kind + U32(body.size() + 4) + type + body;
    }
};
