// The patch a changed file travels as: zstd's prefix patch and the suffix-array patch are both
// made, and the smaller is kept; on a tie the prefix patch, which every updater reads.
//
// Contract: pure and blocking; the publisher's side; the two are made on two threads at once.
// Memory: both makers' at the same time (see SuffixArrayDiff.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "release/SuffixArrayPatch.h"

struct ChosenPatch {
    std::string Bytes;
    PatchKind Kind = PatchKind::ZstdPrefix;
    std::size_t PrefixSize = 0;
    std::size_t SuffixArraySize = 0;  // 0 when none could be made
};

// None, with `error`, only when not even the prefix patch can be made.
std::optional<ChosenPatch> MakeSmallestPatch(const std::string& old, const std::string& now,
                                             std::string& error);
