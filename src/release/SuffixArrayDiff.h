// Making a suffix-array patch (SuffixArrayPatch.h): the old file's suffixes are sorted, and the
// new file is walked finding, at each place, the longest stretch of the old file it repeats.
// A new alignment of old against new is taken only when it agrees on clearly more bytes than
// the current one; each stretch between two alignments is then grown forward from the last
// and backward from the next, mismatches allowed while matches outnumber them, and becomes a
// control triple, its diff bytes (new minus old) and the extra bytes neither alignment covers.
//
// Contract: pure and blocking; the publisher's side. Memory: the two files (the caller's), the
// suffix array (four bytes per byte of the old file) and the streams (about the new file's
// size), then what zstd needs to compress them.
#pragma once

#include <optional>
#include <string>

// Whether this build can make suffix-array patches (it needs libdivsufsort).
bool CanMakeSuffixArrayPatches();

// The patch that turns `old` into `now`; none, with `error`, when it cannot be made (an old
// file of 2 GiB or more, no libdivsufsort in this build, zstd refusing).
std::optional<std::string> MakeSuffixArrayPatch(const std::string& old, const std::string& now,
                                                std::string& error);
