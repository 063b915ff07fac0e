#pragma once
// The deflate coders of the engine, owned by RAII objects: zlib's stream for compressing
// block by block, ISA-L's stream for inflating (about twice as fast as zlib's), libdeflate for
// whole buffers either way. All work on raw deflate data, as ZIP items store it (no zlib
// header, no Adler-32 trailer). Errors raise EZAFileError (the libraries' own failures are not
// item faults of the archive).

#include <cstdint>
#include <memory>
#include <vector>

struct z_stream_s;
struct inflate_state;
struct libdeflate_decompressor;
struct libdeflate_compressor;

namespace rw::archive {

class Deflater {
  public:
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses one block; finish ends the stream, otherwise the block ends with a sync flush.
    // out receives the produced bytes; its storage is reused from block to block.
    void Block(const std::uint8_t* data, std::size_t size, bool finish,
               std::vector<std::uint8_t>& out);
    // Starts a new stream at the same level, keeping the memory of the last one.
    void Reset();
    // Primes the stream with the data that comes before its first block, so matches may reach
    // back into it; call right after construction or Reset.
    void SetDictionary(const std::uint8_t* data, std::size_t size);
    int Level() const { return level_; }

  private:
    std::unique_ptr<z_stream_s> stream_;
    int level_;
};

class Inflater {
  public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    enum class Result { Ok, End, Error };
    // Feeds input; out receives up to outSize bytes. Call again with no new input while
    // Pending() is true to drain what is left.
    Result Run(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
               std::size_t& produced);
    bool Pending() const;

  private:
    std::unique_ptr<inflate_state> state_;
};

// The libdeflate level that compresses a whole buffer for an engine level of 1..9. The top
// level takes libdeflate's near-optimal parsing: smaller than zlib's best and still faster.
int WholeBufferLevel(int level);

// Deflates a whole item held in memory in one call (libdeflate at WholeBufferLevel).
class WholeDeflater {
  public:
    explicit WholeDeflater(int level);
    ~WholeDeflater();
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;

    // out receives one complete raw deflate stream; false only when libdeflate fails.
    bool Run(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

  private:
    libdeflate_compressor* compressor_;
};

// Turns a complete raw deflate stream into one that more blocks may follow, as a sync flush
// would have ended it: the final bit of its last block is cleared and an empty stored block
// brings it to a byte boundary. Streams made this way, each compressed on its own, join into
// one stream by plain concatenation. False when the data is not one whole deflate stream.
bool MakeContinuable(std::vector<std::uint8_t>& deflated);

// Inflates a whole deflate stream held in memory in one call (libdeflate).
class WholeInflater {
  public:
    WholeInflater();
    ~WholeInflater();
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // True when the stream ends within the input and its output fits out; produced receives
    // the output's size, used (when given) the input up to the end of the stream. Input after
    // the end of the stream is not used.
    bool Run(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
             std::size_t& produced, std::size_t* used = nullptr);

  private:
    libdeflate_decompressor* decompressor_;
};

}  // namespace rw::archive
