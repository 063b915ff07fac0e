// Fuzz target of the decoder of chunked reply bodies: the bytes go in whole and again split
// at a point they choose, and both ways must decode alike; a body never grows beyond the
// bytes that carried it.

#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/ChunkedBody.h"

namespace {

struct Outcome {
    ChunkedBody::State state;
    std::string body;
};

Outcome Decode(std::string_view first, std::string_view second) {
    ChunkedBody decoder;
    Outcome out{ChunkedBody::State::NeedMore, {}};
    out.state = decoder.Decode(first, out.body);
    if (out.state == ChunkedBody::State::NeedMore) out.state = decoder.Decode(second, out.body);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = rw::fuzz::Bytes(data, size);
    const Outcome whole = Decode(bytes, {});
    rw::fuzz::Check(whole.body.size() <= bytes.size(), "a body larger than its bytes");
    const std::size_t split =
        bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % bytes.size();
    const Outcome pieces = Decode(bytes.substr(0, split), bytes.substr(split));
    rw::fuzz::Check(pieces.state == whole.state, "a split changed how the body ended");
    if (whole.state != ChunkedBody::State::Malformed)
        rw::fuzz::Check(pieces.body == whole.body, "a split changed the body");
    return 0;
}
