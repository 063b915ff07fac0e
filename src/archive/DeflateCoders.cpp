// The deflate coders: zlib, ISA-L and libdeflate behind the engine's own small interfaces.

#include "archive/DeflateCoders.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "archive/ZAException.h"

namespace rw::archive {

namespace {
// Negative window bits ask zlib for raw deflate with a 32 KiB window.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

// zlib's raw inflate stream, owned; Started() is false when zlib could not start it.
class ZlibInflateStream {
  public:
    ZlibInflateStream() : started_(inflateInit2(&stream_, kRawWindowBits) == Z_OK) {}
    ~ZlibInflateStream() {
        if (started_) inflateEnd(&stream_);
    }
    ZlibInflateStream(const ZlibInflateStream&) = delete;
    ZlibInflateStream& operator=(const ZlibInflateStream&) = delete;
    bool Started() const { return started_; }
    z_stream& operator*() { return stream_; }

  private:
    z_stream stream_{};
    bool started_;
};

}  // namespace

Deflater::Deflater(int level) : stream_(std::make_unique<z_stream_s>()), level_(level) {
    if (deflateInit2(stream_.get(), level, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZAFileError("Compression error: deflate cannot start");
}

Deflater::~Deflater() { deflateEnd(stream_.get()); }

void Deflater::Reset() {
    if (deflateReset(stream_.get()) != Z_OK)
        throw EZAFileError("Compression error: deflate cannot start");
}

void Deflater::SetDictionary(const std::uint8_t* data, std::size_t size) {
    if (deflateSetDictionary(stream_.get(), data, static_cast<uInt>(size)) != Z_OK)
        throw EZAFileError("Compression error: deflate cannot start");
}

void Deflater::Block(const std::uint8_t* data, std::size_t size, bool finish,
                     std::vector<std::uint8_t>& out) {
    // Room as the block size suggests; grows only for input that does not compress.
    out.resize(((size + size / 10 + 12 + 255) / 256) * 256);
    stream_->next_in = const_cast<Bytef*>(data);
    stream_->avail_in = static_cast<uInt>(size);
    std::size_t used = 0;
    while (true) {
        stream_->next_out = out.data() + used;
        stream_->avail_out = static_cast<uInt>(out.size() - used);
        const int rc = deflate(stream_.get(), finish ? Z_FINISH : Z_SYNC_FLUSH);
        used = out.size() - stream_->avail_out;
        if (rc == Z_STREAM_ERROR) throw EZAFileError("Compression error: deflate failed");
        const bool done = finish ? rc == Z_STREAM_END : stream_->avail_out != 0;
        if (done) break;
        out.resize(out.size() + 65536);
    }
    out.resize(used);
}

Inflater::Inflater() : state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate: no header, no check value
}

Inflater::~Inflater() = default;

Inflater::Result Inflater::Run(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                               std::size_t outSize, std::size_t& produced) {
    if (in != nullptr) {
        state_->next_in = const_cast<std::uint8_t*>(in);
        state_->avail_in = static_cast<std::uint32_t>(inSize);
    }
    state_->next_out = out;
    state_->avail_out = static_cast<std::uint32_t>(outSize);
    const int rc = isal_inflate(state_.get());
    produced = outSize - state_->avail_out;
    if (rc < 0) return Result::Error;
    if (state_->block_state == ISAL_BLOCK_FINISH) return Result::End;
    return Result::Ok;
}

bool Inflater::Pending() const { return state_->avail_in > 0 || state_->avail_out == 0; }

int WholeBufferLevel(int level) { return level >= 9 ? 10 : level < 1 ? 1 : level; }

WholeDeflater::WholeDeflater(int level)
    : compressor_(libdeflate_alloc_compressor(WholeBufferLevel(level))) {
    if (!compressor_) throw EZAFileError("Compression error: deflate cannot start");
}

WholeDeflater::~WholeDeflater() { libdeflate_free_compressor(compressor_); }

bool WholeDeflater::Run(const std::uint8_t* data, std::size_t size,
                        std::vector<std::uint8_t>& out) {
    out.resize(libdeflate_deflate_compress_bound(compressor_, size));
    const std::size_t n =
        libdeflate_deflate_compress(compressor_, data, size, out.data(), out.size());
    out.resize(n);
    return n > 0;
}

bool MakeContinuable(std::vector<std::uint8_t>& deflated) {
    // zlib's inflate, asked to stop at every block boundary, tells where the blocks begin and
    // where the last one ends: the bits it took so far, less those still unused in its last
    // byte. The output itself is thrown away.
    ZlibInflateStream scanner;
    if (!scanner.Started()) return false;
    z_stream& stream = *scanner;
    std::vector<std::uint8_t> scratch(256 << 10);
    stream.next_in = deflated.data();
    stream.avail_in = static_cast<uInt>(deflated.size());
    std::uint64_t blockStart = 0;  // bit where the block being decoded began
    std::optional<std::uint64_t> finalStart;
    std::uint64_t end = 0;
    while (!finalStart) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        if (inflate(&stream, Z_BLOCK) != Z_OK) break;
        constexpr int kAtBoundary = 128;
        constexpr int kLastBlock = 64;
        if ((stream.data_type & kAtBoundary) == 0) continue;
        const std::uint64_t position = std::uint64_t{stream.total_in} * 8 - (stream.data_type & 7);
        if (stream.data_type & kLastBlock) {
            finalStart = blockStart;
            end = position;
        } else {
            blockStart = position;
        }
    }
    const bool wholeStream = stream.avail_in == 0;
    if (!finalStart || !wholeStream || (end + 7) / 8 != deflated.size()) return false;
    const std::uint8_t finalBit = std::uint8_t(1u << (*finalStart % 8));
    if ((deflated[*finalStart / 8] & finalBit) == 0) return false;
    deflated[*finalStart / 8] &= static_cast<std::uint8_t>(~finalBit);

    // The empty stored block: three zero header bits, zeros to the byte boundary, then length
    // 0 and its complement.
    const unsigned usedBits = static_cast<unsigned>(end % 8);
    if (usedBits != 0) deflated.back() &= static_cast<std::uint8_t>((1u << usedBits) - 1);
    const bool headerFitsInLastByte = usedBits != 0 && usedBits <= 5;
    if (!headerFitsInLastByte) deflated.push_back(0);
    deflated.insert(deflated.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

WholeInflater::WholeInflater() : decompressor_(libdeflate_alloc_decompressor()) {
    if (!decompressor_) throw EZAFileError("Decompression error: inflate cannot start");
}

WholeInflater::~WholeInflater() { libdeflate_free_decompressor(decompressor_); }

bool WholeInflater::Run(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                        std::size_t outSize, std::size_t& produced, std::size_t* used) {
    std::size_t consumed = 0;
    produced = 0;
    const bool ok = libdeflate_deflate_decompress_ex(decompressor_, in, inSize, out, outSize,
                                                     &consumed, &produced) == LIBDEFLATE_SUCCESS;
    if (used) *used = consumed;
    return ok;
}

}  // namespace rw::archive
