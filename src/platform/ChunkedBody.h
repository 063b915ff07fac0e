// ChunkedBody: the decoder of a body sent with "Transfer-Encoding: chunked", for the HTTP
// layer's own plain requests.
//
// Pure, no network, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ChunkedBody {
  public:
    enum class State {
        NeedMore,   // every byte given was used; the body goes on
        Done,       // the last chunk and the trailers have ended; bytes after them are left
        Malformed,  // not a chunked body: the reply is broken
        TrailersTooLong,  // the trailer fields after the last chunk went past their limit
    };

    // Trailer fields are passed over, but a peer could send them without end: past
    // `trailerLimit` bytes (their line ends included) the body is given up.
    explicit ChunkedBody(std::size_t trailerLimit = kDefaultTrailerLimit)
        : trailerLimit_(trailerLimit) {}
    static constexpr std::size_t kDefaultTrailerLimit = 64 * 1024;

    // Decodes from the front of `input`, removing what it used, and appends the body's bytes
    // to `body`.
    State Decode(std::string_view& input, std::string& body);

  private:
    enum class Part { Size, Data, DataEnd, Trailer, Done };
    // A line of the framing, taken whole; false while it has not ended.
    bool TakeLine(std::string_view& input, std::string& line);

    Part part_ = Part::Size;
    std::uint64_t left_ = 0;  // bytes of the current chunk still to come
    std::string line_;        // a framing line that has not ended yet
    std::size_t trailerLimit_;
    std::size_t trailerBytes_ = 0;  // of the trailer fields so far
};
