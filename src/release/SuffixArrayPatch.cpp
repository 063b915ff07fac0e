/*
 * Packs the three streams of a suffix-array patch into one file and rebuilds a new file from such
 * a patch and the old bytes. Packing compresses each stream as its own zstd frame behind a fixed
 * header. Applying first checks the header, then decodes the three frames side by side: each
 * control triple decides how much to pull from the diff and extra readers, and the results go to
 * the sink piece by piece. Two positions drive the loop, one in the old file and one counting
 * bytes made. Both sides derive the zstd window from the new size, so that rule must stay the same
 * for both.
 */
#include "release/SuffixArrayPatch.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned char kMagic[4] = {'R', 'W', 's', 'a'};
constexpr std::uint32_t kVersion = 1;
// 4 bytes of magic, 4 of version, 8 of new size and three 8-byte stream lengths: 4 + 4 + 8 + 24 =
// 40.
constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kTripleSize = 24;
// A zstd frame's first four bytes (its magic number, little-endian).
constexpr unsigned char kZstdMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
// Patches are made once and applied many times: zstd's strongest regular level.
constexpr int kStreamLevel = 19;
// The new file's bytes are produced in pieces of this size.
constexpr std::size_t kPiece = 64 * 1024;

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Works from the highest byte down, so the result depends on neither the host's byte order nor
// alignment: the bytes 01 02 followed by six zeros give 0x0201, or 513. Eight bytes must be
// readable at `at`.
std::uint64_t ReadU64(const unsigned char* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

void PutU64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The window of every stream of a patch for a new file of `newSize` bytes: the diff and the
// extra stream together hold the new file's bytes, so no stream needs more. The decoder takes
// the same bound, so a damaged frame cannot ask for more memory than the file itself;
// 128 MiB at most, zstd's own default limit.
int StreamWindowLog(std::uint64_t newSize) {
    // The bit width of size - 1 is the base-2 logarithm rounded up: 65536 gives 16, 65537 gives
    // 17. Raising a size of 0 to 1 keeps the subtraction from wrapping; both then give 0, which
    // the clamp lifts to 10.
    const int log = static_cast<int>(std::bit_width(std::max<std::uint64_t>(newSize, 1) - 1));
    return std::clamp(log, 10, 27);  // zstd's smallest window is 1 KiB
}

std::optional<std::string> Compress(const std::string& bytes, int windowLog, std::string& error) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) {
        error = "zstd cannot start";
        return std::nullopt;
    }
    for (const auto& [parameter, value] :
         {std::pair{ZSTD_c_compressionLevel, kStreamLevel}, {ZSTD_c_windowLog, windowLog},
          {ZSTD_c_checksumFlag, 0}, {ZSTD_c_contentSizeFlag, 1}}) {
        const std::size_t r = ZSTD_CCtx_setParameter(cctx.get(), parameter, value);
        if (ZSTD_isError(r)) {
            error = ZSTD_getErrorName(r);
            return std::nullopt;
        }
    }
    // The bound is zstd's worst case for this input size, so the single-pass call below has room
    // even for bytes that do not compress; the string is then cut to the real frame size.
    std::string frame(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(cctx.get(), frame.data(), frame.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(size)) {
        error = ZSTD_getErrorName(size);
        return std::nullopt;
    }
    frame.resize(size);
    return frame;
}

// One of the three streams, decoded as it is read.
class StreamReader {
  public:
    // The reader borrows the frame's bytes, so the patch must outlive it. A context that could not
    // be created is not reported here: Read then returns a message and AtEnd returns false.
    StreamReader(const char* what, std::span<const unsigned char> frame, int windowLogMax)
        : what_(what), input_{frame.data(), frame.size(), 0}, dctx_(ZSTD_createDCtx()) {
        if (dctx_) ZSTD_DCtx_setParameter(dctx_.get(), ZSTD_d_windowLogMax, windowLogMax);
    }

    // Exactly `size` bytes into `out`, or why not.
    std::string Read(unsigned char* out, std::size_t size) {
        if (!dctx_) return "zstd cannot start";
        ZSTD_outBuffer output{out, size, 0};
        while (output.pos < output.size) {
            // Checked before decoding because zstd would take a further call after the end as the
            // start of another frame; a stream is exactly one frame.
            if (ended_) return std::string("its ") + what_ + " stream ends too soon";
            const std::size_t inBefore = input_.pos, outBefore = output.pos;
            const std::size_t r = ZSTD_decompressStream(dctx_.get(), &output, &input_);
            if (ZSTD_isError(r))
                return std::string("its ") + what_ + " stream does not decode: " +
                       ZSTD_getErrorName(r);
            if (r == 0) ended_ = true;
            // With output room left, a call that neither consumes nor produces anything means the
            // input has run out in mid-frame. Without this test a truncated patch would loop
            // forever.
            if (!ended_ && input_.pos == inBefore && output.pos == outBefore)
                return std::string("its ") + what_ + " stream ends too soon";
        }
        return {};
    }

    // Whether the frame ends here, with nothing after it.
    bool AtEnd() {
        if (!dctx_) return false;
        // Read stops once its buffer is full, which can be before zstd has reported the frame's
        // end. Decoding goes on with one spare byte of room: if anything lands in it, the stream
        // holds more than was asked for. A stream never read, such as an empty extra stream, is
        // decoded here for the first time.
        unsigned char spare;
        while (!ended_) {
            ZSTD_outBuffer output{&spare, 1, 0};
            const std::size_t inBefore = input_.pos;
            const std::size_t r = ZSTD_decompressStream(dctx_.get(), &output, &input_);
            if (ZSTD_isError(r) || output.pos != 0) return false;
            if (r == 0) ended_ = true;
            if (!ended_ && input_.pos == inBefore) return false;
        }
        return input_.pos == input_.size;
    }

  private:
    const char* what_;
    ZSTD_inBuffer input_;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx_;
    bool ended_ = false;
};

PatchResult Refuse(const std::string& name, const std::string& why) {
    return {PatchFault::Decoding, name + " " + why};
}

}  // namespace

PatchKind PatchKindOf(std::span<const unsigned char> head) {
    if (head.size() >= 4 && std::memcmp(head.data(), kZstdMagic, 4) == 0)
        return PatchKind::ZstdPrefix;
    if (head.size() >= 8 && std::memcmp(head.data(), kMagic, 4) == 0 &&
        (ReadU64(head.data() + 4) & 0xFFFFFFFFu) == kVersion)
        return PatchKind::SuffixArray;
    return PatchKind::Unknown;
}

void AppendTriple(std::string& control, std::int64_t add, std::int64_t copy, std::int64_t seek) {
    // The casts keep the two's-complement bits, so a seek of -1 is stored as eight 0xFF bytes and
    // comes back as -1 when cast to signed.
    PutU64(control, static_cast<std::uint64_t>(add));
    PutU64(control, static_cast<std::uint64_t>(copy));
    PutU64(control, static_cast<std::uint64_t>(seek));
}

std::optional<std::string> PackSuffixArrayPatch(const SuffixArrayStreams& streams,
                                                std::uint64_t newSize, std::string& error) {
    const int windowLog = StreamWindowLog(newSize);
    std::optional<std::string> frames[3];
    const std::string* bytes[3] = {&streams.Control, &streams.Diff, &streams.Extra};
    for (int i = 0; i < 3; ++i)
        if (!(frames[i] = Compress(*bytes[i], windowLog, error))) return std::nullopt;
    std::string patch(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
    for (int i = 0; i < 4; ++i) patch.push_back(static_cast<char>((kVersion >> (8 * i)) & 0xFF));
    // Stored as given, not compared with the streams: the adds and copies of the triples must
    // total this number, or applying refuses the patch.
    PutU64(patch, newSize);
    for (const auto& frame : frames) PutU64(patch, frame->size());
    for (const auto& frame : frames) patch += *frame;
    return patch;
}

PatchResult ApplySuffixArrayPatch(std::span<const unsigned char> old,
                                  std::span<const unsigned char> patch, std::uint64_t newSize,
                                  const PatchSink& sink, const std::string& name) {
    if (patch.size() < kHeaderSize || PatchKindOf(patch) != PatchKind::SuffixArray)
        return Refuse(name, "is not a suffix-array patch");
    const std::uint64_t declared = ReadU64(patch.data() + 8);
    if (declared != newSize)
        return Refuse(name, "makes a file of " + std::to_string(declared) + " bytes, not " +
                                std::to_string(newSize));
    std::uint64_t lengths[3];
    // Each length is compared with what is left instead of being summed, since a sum of huge
    // lengths could wrap. In a 100-byte patch the room is 60: lengths 20, 30 and 10 leave 0, while
    // 20, 30 and 11 fail at the third.
    std::uint64_t room = patch.size() - kHeaderSize;
    for (int i = 0; i < 3; ++i) {
        lengths[i] = ReadU64(patch.data() + 16 + 8 * i);
        if (lengths[i] > room) return Refuse(name, "declares streams longer than itself");
        room -= lengths[i];
    }
    if (room != 0) return Refuse(name, "holds bytes after its streams");
    const int windowLog = StreamWindowLog(newSize);
    const unsigned char* at = patch.data() + kHeaderSize;
    StreamReader control("control", {at, lengths[0]}, windowLog);
    StreamReader diff("diff", {at + lengths[0], lengths[1]}, windowLog);
    StreamReader extra("extra", {at + lengths[0] + lengths[1], lengths[2]}, windowLog);

    const std::uint64_t oldSize = old.size();
    std::uint64_t oldPos = 0, made = 0;
    bool lastYieldedNothing = false;
    std::vector<unsigned char> piece(kPiece);
    // For an empty new file the loop never runs, yet the three frames must still be present and
    // decode to nothing to pass the final check.
    while (made < newSize) {
        unsigned char triple[kTripleSize];
        if (std::string failed = control.Read(triple, sizeof triple); !failed.empty())
            return Refuse(name, failed);
        const auto add = static_cast<std::int64_t>(ReadU64(triple));
        const auto copy = static_cast<std::int64_t>(ReadU64(triple + 8));
        const auto seek = static_cast<std::int64_t>(ReadU64(triple + 16));
        // Must precede the unsigned casts below, which would turn a negative length into a huge
        // one.
        if (add < 0 || copy < 0) return Refuse(name, "holds a negative length");
        // Only a seek may stand alone, and not twice in a row: every other triple makes bytes,
        // so a patch cannot keep the loop busy beyond the new file's size.
        const bool yieldsNothing = add == 0 && copy == 0;
        if (yieldsNothing && lastYieldedNothing) return Refuse(name, "holds empty triples");
        lastYieldedNothing = yieldsNothing;
        // The subtractions here and below cannot wrap, because `made` never exceeds `newSize` and
        // `oldPos` never exceeds `oldSize`.
        if (static_cast<std::uint64_t>(add) > newSize - made)
            return Refuse(name, "adds beyond the new file's size");
        if (static_cast<std::uint64_t>(add) > oldSize - oldPos)
            return Refuse(name, "reads beyond the old file's end");
        for (std::uint64_t left = static_cast<std::uint64_t>(add); left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
            if (std::string failed = diff.Read(piece.data(), n); !failed.empty())
                return Refuse(name, failed);
            const unsigned char* from = old.data() + oldPos;
            // The sum is taken modulo 256: an old byte 0xF0 with a diff byte 0x20 gives 0x10.
            for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<unsigned char>(piece[i] + from[i]);
            if (PatchResult r = sink(piece.data(), n); !r.Ok()) return r;
            oldPos += n;
            made += n;
            left -= n;
        }
        if (static_cast<std::uint64_t>(copy) > newSize - made)
            return Refuse(name, "copies beyond the new file's size");
        for (std::uint64_t left = static_cast<std::uint64_t>(copy); left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
            if (std::string failed = extra.Read(piece.data(), n); !failed.empty())
                return Refuse(name, failed);
            if (PatchResult r = sink(piece.data(), n); !r.Ok()) return r;
            made += n;
            left -= n;
        }
        // The old position stays inside the old file (its end included).
        const bool inside = seek < 0 ? static_cast<std::uint64_t>(-(seek + 1)) < oldPos
                                     : static_cast<std::uint64_t>(seek) <= oldSize - oldPos;
        if (!inside) return Refuse(name, "seeks outside the old file");
        // Adding 1 before negating avoids overflow for the smallest 64-bit value, which has no
        // positive counterpart. A seek of -5 gives 4: the check above needs `oldPos` to be at
        // least 5, and the position then moves back by 4 and by 1 more.
        oldPos = seek < 0 ? oldPos - static_cast<std::uint64_t>(-(seek + 1)) - 1
                          : oldPos + static_cast<std::uint64_t>(seek);
    }
    // By now the sink has received the whole file, so its bytes count only once this result is Ok;
    // leftover triples or stream bytes still refuse the patch.
    if (!control.AtEnd() || !diff.AtEnd() || !extra.AtEnd())
        return Refuse(name, "holds more than the new file needs");
    return {};
}
