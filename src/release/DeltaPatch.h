// One file's patch in a delta release: the new file compressed by zstd with the old file as
// its prefix, so what the two share costs almost nothing; or a suffix-array patch
// (SuffixArrayPatch.h), which the patch's first bytes announce. Making a patch holds both
// files in memory (the publisher's side); applying one streams: the old file is mapped, the
// patch read and the new file written in pieces, its SHA-256 computed as it is written.
//
// Contract: blocking disk access on the calling thread; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a file must be: its size and SHA-256 (lower-case hex).
struct FileExpectation {
    std::int64_t Size = -1;
    std::string Sha256;
};

// The window a patch between files of these sizes needs (log2 of its bytes): the old file
// and the new one together must fit, so a match may reach back to the old file's start.
int PatchWindowLog(std::uint64_t oldSize, std::uint64_t newSize);

// zstd's patch that turns the bytes `old` into `now`; none, with `error`, when zstd refuses.
std::optional<std::string> MakePatch(const std::string& old, const std::string& now,
                                     std::string& error);

// A small text (the manifest) compressed whole, and back; none when it is no such frame, or
// would be longer than `limit` bytes.
std::string CompressText(const std::string& text);
std::optional<std::string> DecompressText(const std::string& bytes, std::size_t limit);

// Why a patch could not be applied.
enum class PatchFault {
    None,
    OldFile,   // the old file is missing, unreadable, or not what it must be
    Decoding,  // the patch cannot be read or does not decode against the old file
    NewFile,   // the result is not what it must be
    Write,     // the new file cannot be written (a full disk included)
};

struct PatchResult {
    PatchFault Fault = PatchFault::None;
    std::string Text;  // why, for the log; empty when applied
    bool Ok() const { return Fault == PatchFault::None; }
};

// Writes `newPath` (created, never replaced; mode 0600 until the caller sets its own) from the
// old file and the patch of either kind, after checking the old file against `old`; the result
// must match `now`. A patch of an unknown kind is a Decoding fault. A partial new file is left
// for the caller to remove with its folder.
PatchResult ApplyPatch(const std::string& oldPath, const FileExpectation& old,
                       const std::string& patchPath, const std::string& newPath,
                       const FileExpectation& now);

// Copies `fromPath` to `toPath` (created, never replaced; mode 0600) and checks what it read
// against `expected`: a mismatch is an OldFile fault, since the file is not the one the delta
// keeps.
PatchResult CopyChecked(const std::string& fromPath, const FileExpectation& expected,
                        const std::string& toPath);
