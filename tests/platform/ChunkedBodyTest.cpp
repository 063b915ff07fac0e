// The chunked body decoder, fed whole and a byte at a time, since a reply's bytes arrive
// split anywhere.
#include "platform/ChunkedBody.h"

#include <gtest/gtest.h>

namespace {

struct Decoded {
    ChunkedBody::State state;
    std::string body;
    std::string left;  // bytes after the body
};

Decoded DecodeInPieces(std::string_view bytes, std::size_t pieceSize) {
    ChunkedBody decoder;
    Decoded out{ChunkedBody::State::NeedMore, {}, {}};
    while (!bytes.empty() && out.state == ChunkedBody::State::NeedMore) {
        std::string_view piece = bytes.substr(0, pieceSize);
        bytes.remove_prefix(piece.size());
        out.state = decoder.Decode(piece, out.body);
        out.left = std::string(piece) + std::string(bytes);
    }
    return out;
}

}  // namespace

TEST(ChunkedBody, DecodesBodiesSplitAnywhere) {
    using State = ChunkedBody::State;
    struct Case {
        std::string bytes;
        State state;
        std::string body;
        std::string left;
    };
    const Case cases[] = {
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", State::Done, "hello world", ""},
        // Extensions, upper-case hex, bare line feeds, trailers, and what follows the body.
        {"A;ext=1\nabcdefghij\n0\nTrailer: x\n\nnext", State::Done, "abcdefghij", "next"},
        {"0\r\n\r\n", State::Done, "", ""},
        {"5\r\nhel", State::NeedMore, "hel", ""},
        {"\r\n", State::Malformed, "", ""},
        {"zz\r\n", State::Malformed, "", ""},
        {"3\r\nabcX\r\n", State::Malformed, "abc", ""},
        {"FFFFFFFFFFFFFFFFF\r\n", State::Malformed, "", ""},
        {"1" + std::string(5000, '0'), State::Malformed, "", ""},
    };
    for (const Case& c : cases) {
        for (std::size_t pieceSize : {c.bytes.size(), std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(testing::Message() << c.bytes.substr(0, 40) << " in pieces of "
                                            << pieceSize);
            const Decoded out = DecodeInPieces(c.bytes, pieceSize);
            EXPECT_EQ(out.state, c.state);
            EXPECT_EQ(out.body, c.body);
            if (c.state == State::Done) {
                EXPECT_EQ(out.left, c.left);
            }
        }
    }
}

TEST(ChunkedBody, TrailersEndPastTheirLimit) {
    using State = ChunkedBody::State;
    const std::string trailers = "X-Trailer: 12345\r\n";  // 18 bytes with its line end
    struct Case {
        std::size_t limit;
        State state;
    };
    // Two trailer lines and the blank line: 38 bytes.
    for (const Case& c : {Case{38, State::Done}, Case{37, State::TrailersTooLong},
                          Case{0, State::TrailersTooLong}}) {
        SCOPED_TRACE(c.limit);
        ChunkedBody decoder(c.limit);
        std::string body;
        std::string_view bytes = "2\r\nok\r\n0\r\n";
        EXPECT_EQ(decoder.Decode(bytes, body), State::NeedMore);
        const std::string rest = trailers + trailers + "\r\n";
        std::string_view input = rest;
        EXPECT_EQ(decoder.Decode(input, body), c.state);
        EXPECT_EQ(body, "ok");
    }
    // An endless stream of them fed in pieces ends as soon as the limit is passed.
    ChunkedBody decoder(1000);
    std::string body;
    std::string_view head = "0\r\n";
    decoder.Decode(head, body);
    State state = State::NeedMore;
    int pieces = 0;
    while (state == State::NeedMore && pieces < 1000) {
        std::string_view piece = trailers;
        state = decoder.Decode(piece, body);
        ++pieces;
    }
    EXPECT_EQ(state, State::TrailersTooLong);
    EXPECT_EQ(pieces, 1000 / 18 + 1);
}
