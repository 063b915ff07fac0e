/*
 * Makes zstd patches, applies patches of either kind and copies unchanged files, checking what it
 * reads and writes against an expected size and SHA-256. MakePatch and ApplyPatch both take their
 * window from PatchWindowLog, so a change there affects both sides. ApplyPatch verifies the old
 * file, lets the patch's first bytes pick the decoder, and sends the output of both decoders
 * through one lambda that counts, hashes and writes; the final comparison comes after the output
 * is closed. Many failure texts are built from errno, so it has to survive until the text is made.
 */
#include "release/DeltaPatch.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/FileEntries.h"
#include "platform/FileStream.h"
#include "platform/MappedFile.h"
#include "platform/Sha256.h"
#include "release/SuffixArrayPatch.h"

namespace {

// Patches are made once and applied many times: zstd's strongest regular level.
constexpr int kPatchLevel = 19;
// The largest window a decoder takes unless told otherwise (128 MiB): a guard against frames
// that ask for more memory than the file can need.
constexpr int kDefaultWindowLogLimit = 27;

// Deleters for unique_ptr, so that each early return in MakePatch and ApplyPatch frees its zstd
// context.
struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// A new file in the staging folder: fails when anything is at the path already.
bool CreateNew(TFileStream& out, const std::string& path) {
    // Callers build their message from errno, which a successful status lookup does not set;
    // EEXIST makes that message say the path is taken.
    if (EntryStatus(path)) {
        errno = EEXIST;
        return false;
    }
    return out.CreateForWriting(path);
}

bool WriteAll(TFileStream& out, const void* data, std::size_t size) {
    return out.Write(std::string_view(static_cast<const char*>(data), size));
}

PatchResult Fail(PatchFault fault, std::string text) { return {fault, std::move(text)}; }

}  // namespace

// Rounds log2 of the joint size up, since bit_width(reach - 1) is the exponent of the smallest
// power of two that holds reach bytes. For 1,000,000 and 48,576 bytes reach is 1,048,576 and the
// result 20; one byte more gives 21. The minimum of 1 covers two empty files, where reach - 1
// would wrap round to the largest 64-bit value.
int PatchWindowLog(std::uint64_t oldSize, std::uint64_t newSize) {
    const std::uint64_t reach = std::max<std::uint64_t>(oldSize + newSize, 1);
    const int log = static_cast<int>(std::bit_width(reach - 1));
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    // zstd refuses a window outside its own bounds, so tiny files get its minimum and huge ones
    // its maximum, which may then be smaller than the two files together.
    return std::clamp(log, bounds.lowerBound, bounds.upperBound);
}

std::optional<std::string> MakePatch(const std::string& old, const std::string& now,
                                     std::string& error) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) {
        error = "zstd cannot start";
        return std::nullopt;
    }
    ZSTD_CCtx* c = cctx.get();
    // Keeps zstd's message when it refuses a value. The || chain below stops at the first refusal,
    // so `error` names that one.
    const auto set = [&](ZSTD_cParameter parameter, int value) {
        const std::size_t r = ZSTD_CCtx_setParameter(c, parameter, value);
        if (ZSTD_isError(r)) error = ZSTD_getErrorName(r);
        return !ZSTD_isError(r);
    };
    // The checksum is left out: the manifest's SHA-256 checks each new file whole.
    if (!set(ZSTD_c_compressionLevel, kPatchLevel) ||
        !set(ZSTD_c_windowLog, PatchWindowLog(old.size(), now.size())) ||
        !set(ZSTD_c_enableLongDistanceMatching, 1) || !set(ZSTD_c_checksumFlag, 0) ||
        !set(ZSTD_c_contentSizeFlag, 1))
        return std::nullopt;
    // The prefix is referenced, not copied, and counts for the next frame only: `old` must stay
    // unchanged until ZSTD_compress2 returns. Decoding needs the very same bytes, which is why
    // ApplyPatch hashes the old file before it decodes.
    const std::size_t r = ZSTD_CCtx_refPrefix(c, old.data(), old.size());
    if (ZSTD_isError(r)) {
        error = ZSTD_getErrorName(r);
        return std::nullopt;
    }
    // ZSTD_compressBound is the worst case, incompressible input included, so the buffer is large
    // enough for a single call; resize then cuts it to the bytes written.
    std::string patch(ZSTD_compressBound(now.size()), '\0');
    const std::size_t written = ZSTD_compress2(c, patch.data(), patch.size(), now.data(), now.size());
    if (ZSTD_isError(written)) {
        error = ZSTD_getErrorName(written);
        return std::nullopt;
    }
    patch.resize(written);
    return patch;
}

// The one-call form records the text's length in the frame, and DecompressText depends on that. A
// failure is reported as an empty string, which no successful call returns, since even an empty
// text yields a frame.
std::string CompressText(const std::string& text) {
    std::string bytes(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size =
        ZSTD_compress(bytes.data(), bytes.size(), text.data(), text.size(), kPatchLevel);
    bytes.resize(ZSTD_isError(size) ? 0 : size);
    return bytes;
}

std::optional<std::string> DecompressText(const std::string& bytes, std::size_t limit) {
    // The length comes from the frame's header and is held against `limit` before anything is
    // allocated, so a few bytes cannot claim a huge buffer. Frames that record no length are
    // refused as well.
    const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > limit)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::size_t got = ZSTD_decompress(text.data(), text.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(got) || got != text.size()) return std::nullopt;
    return text;
}

PatchResult ApplyPatch(const std::string& oldPath, const FileExpectation& old,
                       const std::string& patchPath, const std::string& newPath,
                       const FileExpectation& now) {
    // Declared before the decoder on purpose: the decoder refers to this mapping without copying
    // it, so the mapping must be destroyed after it.
    const TMappedFile prefix(oldPath);
    if (!prefix.Ok()) return Fail(PatchFault::OldFile, "cannot read " + oldPath + ": " + prefix.Error());
    // The size is compared first, so a file of another length is refused without being hashed.
    // Nothing has been created at newPath by then.
    if (static_cast<std::int64_t>(prefix.Size()) != old.Size ||
        Sha256HexOf(prefix.Data(), prefix.Size()) != old.Sha256)
        return Fail(PatchFault::OldFile, oldPath + " is not the file the delta starts from");

    TFileStream patch;
    if (!patch.OpenForReading(patchPath))
        return Fail(PatchFault::Decoding, "cannot read " + patchPath + ": " + std::strerror(errno));
    // These bytes are consumed from the stream, not peeked at, so the zstd branch below must hand
    // them to the decoder before it reads on.
    unsigned char head[8];
    const std::ptrdiff_t headSize = patch.Read(head, sizeof head);
    if (headSize < 0)
        return Fail(PatchFault::Decoding, "cannot read " + patchPath + ": " + std::strerror(errno));
    const PatchKind kind = PatchKindOf({head, static_cast<std::size_t>(headSize)});
    if (kind == PatchKind::Unknown)
        return Fail(PatchFault::Decoding, patchPath + " is a patch of an unknown kind");
    TFileStream out;
    if (!CreateNew(out, newPath))
        return Fail(PatchFault::Write, "cannot write " + newPath + ": " + std::strerror(errno));

    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx) return Fail(PatchFault::Decoding, "zstd cannot start");
    // A window over 128 MiB is refused unless asked for; the manifest's sizes say how much
    // this patch may need, so a damaged frame cannot ask for more.
    const int windowLog = PatchWindowLog(prefix.Size(), static_cast<std::uint64_t>(std::max<std::int64_t>(now.Size, 0)));
    // The limit is never below 27, and rises only where the sizes call for it: two files of 100
    // MiB each give 28, so a window of 256 MiB is accepted for them.
    std::size_t r = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax,
                                           std::max(windowLog, kDefaultWindowLogLimit));
    if (!ZSTD_isError(r)) r = ZSTD_DCtx_refPrefix(dctx.get(), prefix.Data(), prefix.Size());
    if (ZSTD_isError(r)) return Fail(PatchFault::Decoding, ZSTD_getErrorName(r));

    Sha256 hash;
    std::vector<unsigned char> in(ZSTD_DStreamInSize());
    std::vector<unsigned char> outBuffer(ZSTD_DStreamOutSize());
    std::int64_t written = 0;
    // Counts, hashes and writes the new file's next bytes.
    const auto emit = [&](const unsigned char* data, std::size_t size) -> PatchResult {
        written += static_cast<std::int64_t>(size);
        // Tested before the piece is hashed or written, so the file on disk never exceeds the
        // expected size. With 1000 bytes expected and 900 written, a piece of 200 fails and the
        // file stays at 900.
        if (written > now.Size)
            return Fail(PatchFault::NewFile, newPath + " grows beyond its " +
                                                 std::to_string(now.Size) + " bytes");
        hash.Update(data, size);
        if (!WriteAll(out, data, size))
            return Fail(PatchFault::Write, "cannot write " + newPath + ": " + std::strerror(errno));
        return {};
    };
    // ZSTD_decompressStream returns 0 only when a frame is decoded and flushed. The value lives
    // outside pump because a frame spans many calls, and starts at 1 so that an empty patch counts
    // as unfinished.
    std::size_t pending = 1;  // 0 once the frame has ended
    // Decodes all of `input`, and goes on while the decoder fills the whole output buffer.
    const auto pump = [&](ZSTD_inBuffer& input) -> PatchResult {
        for (;;) {
            if (pending == 0) {  // the frame has ended, flushed whole
                if (input.pos == input.size) return {};
                return Fail(PatchFault::Decoding, patchPath + " holds more than one patch");
            }
            ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
            pending = ZSTD_decompressStream(dctx.get(), &output, &input);
            if (ZSTD_isError(pending))
                return Fail(PatchFault::Decoding,
                            patchPath + " does not decode: " + ZSTD_getErrorName(pending));
            if (PatchResult emitted = emit(outBuffer.data(), output.pos); !emitted.Ok())
                return emitted;
            // A full output buffer may mean that the decoder still holds data, so it is called
            // again even with no input left. Only a buffer with room to spare shows that it needs
            // more input.
            if (input.pos == input.size && output.pos < output.size) return {};
        }
    };
    bool any = false;
    if (kind == PatchKind::SuffixArray) {
        // The patch's three streams are read side by side: mapped, like the old file.
        const TMappedFile whole(patchPath);
        if (!whole.Ok())
            return Fail(PatchFault::Decoding, "cannot read " + patchPath + ": " + whole.Error());
        if (PatchResult applied = ApplySuffixArrayPatch(
                {prefix.Data(), prefix.Size()}, {whole.Data(), whole.Size()},
                static_cast<std::uint64_t>(std::max<std::int64_t>(now.Size, 0)), emit, patchPath);
            !applied.Ok())
            return applied;
        // No frame was decoded here, so both flags are set by hand to pass the end-of-patch test
        // below; the size and hash comparison still applies to this kind.
        any = true;
        pending = 0;
    } else if (headSize > 0) {  // the zstd frame's first bytes, read to tell its kind
        any = true;
        // The stream now stands behind the head, so these bytes go first and the loop below
        // continues with the next ones. `pending` and the decoder's state carry over between the
        // calls.
        ZSTD_inBuffer input{head, static_cast<std::size_t>(headSize), 0};
        if (PatchResult pumped = pump(input); !pumped.Ok()) return pumped;
    }
    for (; kind == PatchKind::ZstdPrefix;) {
        const std::ptrdiff_t got = patch.Read(in.data(), in.size());
        if (got < 0)
            return Fail(PatchFault::Decoding,
                        "cannot read " + patchPath + ": " + std::strerror(errno));
        if (got == 0) break;
        any = true;
        ZSTD_inBuffer input{in.data(), static_cast<std::size_t>(got), 0};
        if (PatchResult pumped = pump(input); !pumped.Ok()) return pumped;
    }
    // A patch file cut short leaves `pending` above 0, which is reported as a patch fault before
    // the shorter result could be taken for a wrong new file.
    if (!any || pending != 0)
        return Fail(PatchFault::Decoding, patchPath + " ends before its patch does");
    // Closing can still fail for want of space; testing it before the hash reports that as a Write
    // fault.
    if (!out.Close())
        return Fail(PatchFault::Write, "cannot write " + newPath + ": " + std::strerror(errno));
    // The hash covers the bytes handed to the writer; the file is not read back.
    if (written != now.Size || hash.FinishHex() != now.Sha256)
        return Fail(PatchFault::NewFile, newPath + " is not the file the release holds");
    return {};
}

// Copies and hashes in one pass, so unlike in ApplyPatch the source is judged only at the end: an
// OldFile fault can leave a wrong or partial file at toPath. The source is opened first, so a
// missing one creates nothing.
PatchResult CopyChecked(const std::string& fromPath, const FileExpectation& expected,
                        const std::string& toPath) {
    TFileStream in;
    if (!in.OpenForReading(fromPath))
        return Fail(PatchFault::OldFile, "cannot read " + fromPath + ": " + std::strerror(errno));
    TFileStream out;
    if (!CreateNew(out, toPath))
        return Fail(PatchFault::Write, "cannot write " + toPath + ": " + std::strerror(errno));
    Sha256 hash;
    std::vector<unsigned char> block(1 << 20);
    std::int64_t size = 0;
    for (;;) {
        const std::ptrdiff_t got = in.Read(block.data(), block.size());
        if (got < 0)
            return Fail(PatchFault::OldFile, "cannot read " + fromPath + ": " + std::strerror(errno));
        if (got == 0) break;
        size += got;
        if (size > expected.Size) break;  // already not the file; no need to copy the rest
        hash.Update(block.data(), static_cast<std::size_t>(got));
        if (!WriteAll(out, block.data(), static_cast<std::size_t>(got)))
            return Fail(PatchFault::Write, "cannot write " + toPath + ": " + std::strerror(errno));
    }
    if (!out.Close())
        return Fail(PatchFault::Write, "cannot write " + toPath + ": " + std::strerror(errno));
    // Also catches the early break above, where `size` is already larger than expected, as well as
    // a source that ended too soon.
    if (size != expected.Size || hash.FinishHex() != expected.Sha256)
        return Fail(PatchFault::OldFile, fromPath + " is not the file the delta keeps");
    return {};
}
