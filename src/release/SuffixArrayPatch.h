// The second kind of per-file patch in a delta release, for files (executables above all)
// where a change moves code and shifts the addresses in it: a list of control triples, each
// "add this many bytes of the old file to as many bytes of the diff stream, copy this many
// bytes of the extra stream, then move the old position by this much". Where new and old agree
// or differ by a constant, the diff stream is zeros or a repeated value, which zstd squeezes
// far better than the shifted bytes themselves.
//
// Layout (integers little-endian):
//   "RWsa"  version (u32, 1)  new size (u64)
//   control bytes (u64)  diff bytes (u64)  extra bytes (u64)
//   the control frame, the diff frame and the extra frame: three zstd frames, nothing after.
// A control triple is three 64-bit two's-complement numbers: add, copy, seek.
//
// A patch file tells its own kind by its first bytes: a zstd frame is the prefix patch of
// DeltaPatch.h (every delta made before this kind existed), "RWsa" this one.
//
// Contract: pure; applying reads the old bytes and the patch from memory (mapped files) and
// hands the new bytes to a sink in pieces, so no copy of the new file is held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "release/DeltaPatch.h"

enum class PatchKind {
    ZstdPrefix,   // the new file compressed by zstd with the old one as its prefix
    SuffixArray,  // control triples with diff and extra streams (this file)
    Unknown,      // a newer publisher's, or damage: refused
};

// The kind the first bytes of a patch declare (up to eight are looked at).
PatchKind PatchKindOf(std::span<const unsigned char> head);

// The streams of a patch, before they are compressed.
struct SuffixArrayStreams {
    std::string Control;  // the triples, 24 bytes each
    std::string Diff;
    std::string Extra;
};

// Appends one triple to `control`.
void AppendTriple(std::string& control, std::int64_t add, std::int64_t copy, std::int64_t seek);

// The patch file for a new file of `newSize` bytes from its three streams; none, with `error`,
// when zstd refuses.
std::optional<std::string> PackSuffixArrayPatch(const SuffixArrayStreams& streams,
                                                std::uint64_t newSize, std::string& error);

// Receives the new file's bytes in order; a fault stops the patch.
using PatchSink = std::function<PatchResult(const unsigned char* data, std::size_t size)>;

// Turns `old` into the new file of `newSize` bytes through `patch`, handing the bytes to
// `sink`. Every triple is checked against the old file, the streams and the new size before
// a byte of it is used: a patch that lies fails with a Decoding fault naming the lie, never
// reads outside its inputs, and never hands on more than `newSize` bytes. `name` is the
// patch's, for the messages.
PatchResult ApplySuffixArrayPatch(std::span<const unsigned char> old,
                                  std::span<const unsigned char> patch, std::uint64_t newSize,
                                  const PatchSink& sink, const std::string& name);
