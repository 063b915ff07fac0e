// Building a release from a delta: the delta's ZIP is unpacked into a work folder, the old
// release's files are checked where they are installed, and the new release is built beside
// them as a tree of files (patched, added, or copied unchanged from the installation), each
// checked against the manifest's SHA-256. The tree then goes into the installation through
// the same transaction as an unpacked full release; nothing here touches the installation.
//
// Contract: blocks on the disk; the calling thread. Memory stays bounded by the largest
// patched file: its old version is mapped, its new one decoded in pieces. Writes only below
// the work folder; what it wrote stays there for the caller to remove with the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installation/ReleasePathRules.h"

// Why a delta could not be used; each leads the updater to the full release.
enum class DeltaFault {
    None,
    Archive,   // the delta's ZIP cannot be unpacked, or holds no manifest
    Manifest,  // the manifest is damaged, or is not for the installed and the offered version
    OldFile,   // an installed file is not what the delta starts from
    Decoding,  // a patch does not decode
    NewFile,   // a built file is not what the release holds
    Room,      // the volume has no room for the new files
    Write,     // a file of the tree cannot be written
};

struct DeltaPlace {
    std::string InstalledRoot;  // where the old release's files lie, ending in "/"
    std::string WorkFolder;     // an empty folder for this delta's work, ending in "/"
    // What no path of the release may name: the updater's own files and folders (the staging
    // folder among them), relative to InstalledRoot.
    UpdaterFiles Reserved;
    // The bytes the work folder's volume can still take; none when unknown. FreeBytesAt by
    // default; tests give their own.
    std::function<std::optional<std::uint64_t>(const std::string&)> FreeBytes;
    // The user's files: where the installed copy is not the one the delta starts from, the
    // file is left out of the tree (the installed copy stays) instead of failing the delta.
    // A publisher who marks them to keep ships them whole, so this is only for one who did not.
    KeptFiles Kept{};
};

struct DeltaBuild {
    DeltaFault Fault = DeltaFault::None;
    std::string Text;                  // why, for the log; empty when built
    std::string TreeRoot;              // the new release's files, ending in "/"
    std::vector<std::string> Deleted;  // paths of the old release the new one no longer holds
    std::vector<std::string>
        KeptAsIs;  // the user's files left out of the tree, installed copy kept
    bool Ok() const { return Fault == DeltaFault::None; }
};

// Builds the release `to` from the delta at `deltaPath`, which must lead from `from`.
DeltaBuild BuildFromDelta(const std::string& deltaPath, const DeltaPlace& place,
                          const std::string& from, const std::string& to);
