#include "release/SuffixArrayDiff.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "release/SuffixArrayPatch.h"

namespace {

using Index = std::int64_t;

// A new alignment must agree on this many more bytes than the current one to be worth a
// triple of its own (24 bytes before compression).
constexpr Index kGain = 8;
// Matches are measured up to this length: enough to tell a better alignment, and it keeps long
// runs (zero padding in executables) from costing a comparison of the whole run at each byte.
constexpr Index kLongestMeasured = 4096;

// How many leading bytes `a` and `b` share, comparing a word at a time.
Index CommonPrefix(const unsigned char* a, const unsigned char* b, Index size) {
    Index i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return i + std::countr_zero(x ^ y) / 8;  // little-endian loads
    }
    while (i < size && a[i] == b[i]) ++i;
    return i;
}

class Differ {
  public:
    Differ(const std::string& old, const std::string& now, std::vector<saidx_t> suffixes)
        : old_(reinterpret_cast<const unsigned char*>(old.data())),
          new_(reinterpret_cast<const unsigned char*>(now.data())),
          oldSize_(static_cast<Index>(old.size())),
          newSize_(static_cast<Index>(now.size())),
          suffixes_(std::move(suffixes)) {}

    SuffixArrayStreams Run() {
        Index p = 0, skip = 0;
        while (p < newSize_) {
            p += skip;  // the accepted match's own bytes: its alignment covers them
            skip = 0;
            Index counted = p, agree = 0;  // bytes of [p, counted) the current alignment gets
            Index matchPos = 0;
            bool takeMatch = false;
            for (; p < newSize_; ++p) {
                counted = std::max(counted, p);
                const auto [pos, length] = LongestMatch(p);
                for (; counted < p + length; ++counted) agree += Agrees(counted, offset_);
                if (length > 0 && length == agree) {  // nothing to gain: run on through it
                    skip = length;
                    break;
                }
                if (length > agree + kGain) {
                    matchPos = pos;
                    skip = length;
                    takeMatch = true;
                    break;
                }
                if (p < counted && Agrees(p, offset_)) --agree;
            }
            if (takeMatch) {
                Stretch(p, matchPos);
            } else if (p >= newSize_) {
                break;
            }
        }
        if (lastNew_ < newSize_ || newSize_ == 0) Stretch(newSize_, -1);
        SuffixArrayStreams streams;
        for (const auto& [add, copy, seek] : triples_) AppendTriple(streams.Control, add, copy, seek);
        streams.Diff = std::move(diff_);
        streams.Extra = std::move(extra_);
        return streams;
    }

  private:
    bool Agrees(Index at, Index offset) const {
        const Index o = at + offset;
        return o >= 0 && o < oldSize_ && old_[o] == new_[at];
    }

    // The old file's longest stretch that the new file repeats from `at`: its place and length.
    std::pair<Index, Index> LongestMatch(Index at) const {
        const unsigned char* query = new_ + at;
        const Index querySize = std::min(newSize_ - at, kLongestMeasured);
        // The first suffix not below the query; the best match is it or the one before.
        Index lo = 0, hi = oldSize_;
        while (lo < hi) {
            const Index mid = lo + (hi - lo) / 2;
            const Index start = suffixes_[static_cast<std::size_t>(mid)];
            const Index size = std::min(oldSize_ - start, querySize);
            const int order = std::memcmp(old_ + start, query, static_cast<std::size_t>(size));
            const bool below = order < 0 || (order == 0 && oldSize_ - start < querySize);
            if (below) lo = mid + 1; else hi = mid;
        }
        std::pair<Index, Index> best{0, 0};
        for (Index i : {lo - 1, lo}) {
            if (i < 0 || i >= oldSize_) continue;
            const Index start = suffixes_[static_cast<std::size_t>(i)];
            const Index length =
                CommonPrefix(old_ + start, query, std::min(oldSize_ - start, querySize));
            if (length > best.second) best = {start, length};
        }
        return best;
    }

    // Emits the stretch from the last alignment's start up to `next` in the new file, where
    // the alignment that starts at `nextOld` in the old file takes over (-1: the file's end).
    void Stretch(Index next, Index nextOld) {
        const Index lastNew = lastNew_, lastOld = lastNew_ + offset_;
        // Forward from the last alignment while matches outnumber mismatches.
        Index forward = 0;
        for (Index i = 0, matches = 0, best = 0; lastNew + i < next && lastOld + i < oldSize_;) {
            matches += old_[lastOld + i] == new_[lastNew + i];
            ++i;
            if (2 * matches - i > best) best = 2 * matches - i, forward = i;
        }
        // Backward from the next alignment, the same way.
        Index backward = 0;
        if (nextOld >= 0) {
            for (Index i = 1, matches = 0, best = 0; next - i >= lastNew && nextOld - i >= 0; ++i) {
                matches += old_[nextOld - i] == new_[next - i];
                if (2 * matches - i > best) best = 2 * matches - i, backward = i;
            }
        }
        // Where the two overlap, cut where the forward side keeps most agreements.
        if (lastNew + forward > next - backward) {
            const Index from = next - backward, to = lastNew + forward;
            Index score = 0, bestScore = 0, cut = from;
            for (Index at = from; at < to; ++at) {
                score += (old_[lastOld + (at - lastNew)] == new_[at]) -
                         (old_[nextOld - (next - at)] == new_[at]);
                if (score > bestScore) bestScore = score, cut = at + 1;
            }
            forward = cut - lastNew;
            backward = next - cut;
        }
        for (Index i = 0; i < forward; ++i)
            diff_.push_back(static_cast<char>(new_[lastNew + i] - old_[lastOld + i]));
        const Index extraEnd = next - backward;
        extra_.append(reinterpret_cast<const char*>(new_ + lastNew + forward),
                      static_cast<std::size_t>(extraEnd - (lastNew + forward)));
        const Index seek = nextOld >= 0 ? (nextOld - backward) - (lastOld + forward) : 0;
        const Index copy = extraEnd - (lastNew + forward);
        if (forward == 0 && copy == 0 && !triples_.empty())
            triples_.back()[2] += seek;  // a bare seek joins the triple before it
        else if (forward != 0 || copy != 0 || seek != 0)
            triples_.push_back({forward, copy, seek});
        if (nextOld >= 0) {
            lastNew_ = next - backward;
            offset_ = nextOld - next;
        } else {
            lastNew_ = next;
        }
    }

    const unsigned char* old_;
    const unsigned char* new_;
    Index oldSize_, newSize_;
    std::vector<saidx_t> suffixes_;
    Index lastNew_ = 0;  // where the stretch not yet emitted starts in the new file
    Index offset_ = 0;   // the current alignment: old position minus new position
    std::vector<std::array<Index, 3>> triples_;
    std::string diff_, extra_;
};

}  // namespace

bool CanMakeSuffixArrayPatches() { return true; }

std::optional<std::string> MakeSuffixArrayPatch(const std::string& old, const std::string& now,
                                                std::string& error) {
    if (old.size() >= static_cast<std::size_t>(std::numeric_limits<saidx_t>::max())) {
        error = "the old file is too large for a suffix array";
        return std::nullopt;
    }
    std::vector<saidx_t> suffixes(old.size());
    if (!old.empty() &&
        divsufsort(reinterpret_cast<const sauchar_t*>(old.data()), suffixes.data(),
                   static_cast<saidx_t>(old.size())) != 0) {
        error = "the old file's suffixes cannot be sorted";
        return std::nullopt;
    }
    const SuffixArrayStreams streams = Differ(old, now, std::move(suffixes)).Run();
    return PackSuffixArrayPatch(streams, now.size(), error);
}
