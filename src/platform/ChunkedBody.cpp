#include "platform/ChunkedBody.h"

#include <algorithm>

namespace {

// Framing lines are short; a longer one is garbage or an attack on memory.
constexpr std::size_t kMaxLineLength = 4096;
// Sizes above this are no real chunk and would overflow the count.
constexpr std::uint64_t kMaxChunkSize = std::uint64_t{1} << 48;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ChunkedBody::TakeLine(std::string_view& input, std::string& line) {
    const auto end = input.find('\n');
    line_.append(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (end == std::string_view::npos) return false;
    if (line_.ends_with('\r')) line_.pop_back();
    line = std::move(line_);
    line_.clear();
    return true;
}

ChunkedBody::State ChunkedBody::Decode(std::string_view& input, std::string& body) {
    std::string line;
    while (!input.empty() && part_ != Part::Done) {
        line.clear();
        switch (part_) {
            case Part::Size: {
                if (!TakeLine(input, line)) break;
                // The size in hex, then maybe extensions after a ";", which mean nothing here.
                const std::string_view size = std::string_view(line).substr(0, line.find(';'));
                const auto digits = size.substr(0, size.find_last_not_of(" \t") + 1);
                if (digits.empty()) return State::Malformed;
                left_ = 0;
                for (char c : digits) {
                    const int digit = HexDigit(c);
                    if (digit < 0 || left_ > kMaxChunkSize) return State::Malformed;
                    left_ = left_ * 16 + static_cast<unsigned>(digit);
                }
                part_ = left_ == 0 ? Part::Trailer : Part::Data;
                break;
            }
            case Part::Data: {
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(left_, input.size()));
                body.append(input.substr(0, count));
                input.remove_prefix(count);
                left_ -= count;
                if (left_ == 0) part_ = Part::DataEnd;
                break;
            }
            case Part::DataEnd:
                if (!TakeLine(input, line)) break;
                if (!line.empty()) return State::Malformed;
                part_ = Part::Size;
                break;
            case Part::Trailer: {
                // Trailer fields are passed over; an empty line ends the body.
                const std::size_t before = input.size();
                const bool whole = TakeLine(input, line);
                trailerBytes_ += before - input.size();
                // A line too long is malformed however the bytes were split, before the
                // limit of all the trailers is looked at.
                if (std::max(line.size(), line_.size()) > kMaxLineLength) return State::Malformed;
                if (trailerBytes_ > trailerLimit_) return State::TrailersTooLong;
                if (whole && line.empty()) part_ = Part::Done;
                break;
            }
            case Part::Done:
                break;
        }
        if (std::max(line.size(), line_.size()) > kMaxLineLength) return State::Malformed;
    }
    return part_ == Part::Done ? State::Done : State::NeedMore;
}
