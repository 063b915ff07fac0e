// The manifest of a delta release: which release it leads from and to, and for each path of
// either what the delta does with it. It lies in the delta's ZIP beside one patch per changed
// file (either kind: the patch names its own, DeltaPatch.h) and the added files whole;
// unchanged files travel as "keep" lines only, so the updater can check them and take them
// from the installation.
//
//   renew-warden-delta 1
//   from 1.0
//   to 1.1
//   patch <mode> <old size> <old sha256> <new size> <new sha256> <path>
//   add   <mode> - - <new size> <new sha256> <path>
//   keep  <mode> - - <size> <sha256> <path>
//   delete - <old size> <old sha256> - - <path>
//
// Fields are separated by one tab, the path comes last and may hold blanks; modes are octal.
// Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The manifest's text lies in the delta compressed by zstd: for a small change its hashes
// would otherwise be most of the delta.
inline constexpr const char* kDeltaManifestName = "delta-manifest.zst";

enum class DeltaAction { Patch, Add, Keep, Delete };

struct DeltaEntry {
    DeltaAction Action = DeltaAction::Keep;
    std::string Path;  // relative, "/" separated
    unsigned Mode = 0644;
    std::int64_t OldSize = -1;
    std::string OldSha256;  // lower-case hex; empty where the action has no old file
    std::int64_t NewSize = -1;
    std::string NewSha256;  // empty for a deletion

    bool operator==(const DeltaEntry&) const = default;
};

struct TDeltaManifest {
    std::string From;
    std::string To;
    std::vector<DeltaEntry> Entries;
};

// The manifest in `text`; none, with `error` naming the line and the fault, when it is not a
// manifest: a wrong first line, a missing "from" or "to", an unknown action, a field that is
// not what its action needs, a path that leads outside its folder, a path named twice.
std::optional<TDeltaManifest> ParseDeltaManifest(const std::string& text, std::string& error);

// The text ParseDeltaManifest reads back to the same manifest.
std::string DeltaManifestText(const TDeltaManifest& manifest);

// Where a path's patch and an added file lie inside the delta's ZIP.
std::string PatchEntryName(const std::string& path);
std::string AddedEntryName(const std::string& path);
