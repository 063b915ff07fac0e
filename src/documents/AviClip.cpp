/*
 * Turns the bytes of an uncompressed AVI into frames of 32-bit pixels. ReadAviClip descends
 * through the nested lists with one ChunkWalker per level, gathers the main header, a video format
 * and the frame list, checks the format against the limits and only then decodes. Chunks are views
 * into the caller's bytes, so pixel data is not copied before DecodeFrame converts it. The byte
 * readers and DecodeFrame do no bounds checks of their own; the sizes must be compared before they
 * are called.
 */
#include "documents/AviClip.h"

#include <cstring>
#include <string_view>

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr size_t kMainHeaderSize = 40;    // the part of "avih" we read
constexpr size_t kStreamHeaderSize = 8;   // fccType and fccHandler
constexpr size_t kBitmapHeaderSize = 40;  // BITMAPINFOHEADER

// Needs four bytes from `at` on. The top byte is widened to unsigned before its shift, since as a
// promoted int it could run into the sign bit.
uint32_t Le32(std::string_view s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(std::string_view s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// For a list, data begins after the four type bytes, so it can go straight into another
// ChunkWalker.
struct Chunk {
    std::string_view id;
    std::string_view data;
    std::string_view listType;  // for "RIFF" and "LIST"; empty otherwise
};

// Walks the chunks of one RIFF list body; stops at the first chunk that does not fit.
class ChunkWalker {
  public:
    explicit ChunkWalker(std::string_view body) : body_(body) {}

    std::optional<Chunk> Next() {
        // pos_ never passes the body's end, so this subtraction cannot wrap; the 8 bytes are the
        // chunk's id and size.
        if (body_.size() - pos_ < 8) return std::nullopt;
        Chunk chunk;
        chunk.id = body_.substr(pos_, 4);
        const uint32_t size = Le32(body_, pos_ + 4);
        if (size > body_.size() - pos_ - 8) return std::nullopt;
        chunk.data = body_.substr(pos_ + 8, size);
        pos_ += 8 + size + (size & 1);  // chunks are padded to even sizes
        // A last chunk of odd size may lack its padding byte, which would put pos_ one past the
        // end.
        if (pos_ > body_.size()) pos_ = body_.size();
        if ((chunk.id == "LIST" || chunk.id == "RIFF") && chunk.data.size() >= 4) {
            chunk.listType = chunk.data.substr(0, 4);
            chunk.data.remove_prefix(4);
        }
        return chunk;
    }

  private:
    std::string_view body_;
    size_t pos_ = 0;
};

struct VideoFormat {
    int streamNumber = -1;
    int width = 0;
    int height = 0;  // negative: rows top first
    int bitCount = 0;
    uint32_t compression = 0;
    // Masks of BI_BITFIELDS frames, only the RGB565 and RGB555 layouts are known.
    bool rgb565 = false;
};

// Both chunks are gathered before either is judged, so their order does not matter and the last of
// a repeated one counts.
bool ReadStreamList(std::string_view strl, int streamNumber, VideoFormat& video) {
    std::optional<std::string_view> header, format;
    ChunkWalker walker(strl);
    while (auto chunk = walker.Next()) {
        if (chunk->id == "strh") header = chunk->data;
        if (chunk->id == "strf") format = chunk->data;
    }
    if (!header || !format || header->size() < kStreamHeaderSize) return false;
    if (header->substr(0, 4) != "vids") return false;  // audio and text streams are ignored
    if (format->size() < kBitmapHeaderSize) return false;
    video.streamNumber = streamNumber;
    video.width = static_cast<int32_t>(Le32(*format, 4));
    video.height = static_cast<int32_t>(Le32(*format, 8));
    video.bitCount = Le16(*format, 14);
    video.compression = Le32(*format, 16);
    if (video.compression == kBiBitfields) {
        // The three masks of four bytes each follow the 40-byte header, so 52 bytes must be there.
        if (format->size() < kBitmapHeaderSize + 12) return false;
        const uint32_t red = Le32(*format, 40), green = Le32(*format, 44), blue = Le32(*format, 48);
        if (red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
            video.rgb565 = true;
        } else if (!(red == 0x7C00 && green == 0x03E0 && blue == 0x001F)) {
            return false;
        }
    }
    return true;
}

// The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 | 7
// = 255, where a plain shift would stop at 248. Expand6 does the same for 63.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// The caller must have checked that data holds stride * height bytes and that the bit count is 16,
// 24 or 32.
std::vector<uint32_t> DecodeFrame(std::string_view data, const VideoFormat& video, int width,
                                  int height, size_t stride) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    const bool bottomUp = video.height > 0;
    for (int y = 0; y < height; ++y) {
        // Bottom-up frames store the last row first: with height 3, output row 0 comes from stored
        // row 2.
        const size_t row = static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
        uint32_t* out = &pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            uint32_t r, g, b;
            if (video.bitCount == 16) {
                const uint32_t v = Le16(data, row + 2 * static_cast<size_t>(x));
                if (video.rgb565) {
                    r = Expand5(v >> 11), g = Expand6((v >> 5) & 0x3F), b = Expand5(v & 0x1F);
                } else {
                    r = Expand5((v >> 10) & 0x1F), g = Expand5((v >> 5) & 0x1F),
                    b = Expand5(v & 0x1F);
                }
            } else {
                // Pixels are stored blue first. At 32 bits the fourth byte is skipped, and the
                // result is opaque whatever it holds.
                const size_t at = row + static_cast<size_t>(x) * (video.bitCount / 8);
                const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
                b = p[0], g = p[1], r = p[2];
            }
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return pixels;
}

// Frame ids begin with the stream number as two decimal digits, so stream 3 owns "03db" and
// "03dc", and a number over 99 has no id.
bool IsFrameChunk(std::string_view id, int streamNumber) {
    if (id.size() != 4 || streamNumber > 99) return false;
    const char tens = static_cast<char>('0' + streamNumber / 10);
    const char ones = static_cast<char>('0' + streamNumber % 10);
    return id[0] == tens && id[1] == ones && (id.substr(2) == "db" || id.substr(2) == "dc");
}

}  // namespace

std::optional<AviClip> ReadAviClip(std::string_view bytes) {
    ChunkWalker top(bytes);
    const auto riff = top.Next();
    if (!riff || riff->id != "RIFF" || riff->listType != "AVI ") return std::nullopt;

    std::optional<std::string_view> mainHeader, movi;
    VideoFormat video;
    ChunkWalker walker(riff->data);
    while (auto chunk = walker.Next()) {
        if (chunk->listType == "hdrl") {
            ChunkWalker inner(chunk->data);
            int streamNumber = 0;
            while (auto sub = inner.Next()) {
                if (sub->id == "avih") mainHeader = sub->data;
                if (sub->listType == "strl") {
                    // The first stream accepted as video stays. Other streams are counted too,
                    // because frame ids use the position among all of them: video after one audio
                    // stream is number 1.
                    if (video.streamNumber < 0) ReadStreamList(sub->data, streamNumber, video);
                    ++streamNumber;
                }
            }
        } else if (chunk->listType == "movi" && !movi) {
            movi = chunk->data;
        }
    }
    if (!mainHeader || mainHeader->size() < kMainHeaderSize || !movi || video.streamNumber < 0)
        return std::nullopt;

    const bool knownCompression =
        video.compression == kBiRgb || (video.compression == kBiBitfields && video.bitCount == 16);
    const bool knownDepth = video.bitCount == 16 || video.bitCount == 24 || video.bitCount == 32;
    const int width = video.width;
    // Widened first: the lowest 32-bit height has no positive counterpart.
    const int64_t rows = video.height < 0 ? -int64_t{video.height} : int64_t{video.height};
    // Past this check both sides lie in 1 to kAviMaxSide, which makes the narrowing to int and the
    // size products below fit.
    if (!knownCompression || !knownDepth || width <= 0 || rows <= 0 || width > kAviMaxSide ||
        rows > kAviMaxSide)
        return std::nullopt;
    const int height = static_cast<int>(rows);

    AviClip clip;
    clip.width = width;
    clip.height = height;
    clip.microSecPerFrame = Le32(*mainHeader, 0);
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits need 9 bytes and take (72 +
    // 31) / 32 * 4 = 12.
    const size_t stride = ((static_cast<size_t>(width) * video.bitCount + 31) / 32) * 4;
    const size_t frameBytes = stride * height;
    // At 2048 by 2048 this allows 8 frames.
    const uint64_t maxFrames = kAviMaxPixels / (static_cast<uint64_t>(width) * height);

    // Frames sit directly in "movi" or one level down in "rec " lists.
    const auto takeFrame = [&](const Chunk& chunk) {
        if (!IsFrameChunk(chunk.id, video.streamNumber)) return true;
        // Tested before the repeat below, since an empty chunk takes 8 bytes in the file but a
        // full frame in memory.
        if (clip.frames.size() >= maxFrames) return false;
        if (chunk.data.empty() && !clip.frames.empty()) {
            clip.frames.push_back(clip.frames.back());  // a dropped frame repeats the last
            return true;
        }
        // An empty first chunk has nothing to repeat and fails here. Bytes beyond the frame's size
        // are ignored.
        if (chunk.data.size() < frameBytes) return false;
        clip.frames.push_back(DecodeFrame(chunk.data, video, width, height, stride));
        return true;
    };
    ChunkWalker frames(*movi);
    while (auto chunk = frames.Next()) {
        if (chunk->listType == "rec ") {
            ChunkWalker record(chunk->data);
            while (auto inner = record.Next())
                if (!takeFrame(*inner)) return std::nullopt;
        } else if (!takeFrame(*chunk)) {
            return std::nullopt;
        }
    }
    if (clip.frames.empty()) return std::nullopt;
    return clip;
}
