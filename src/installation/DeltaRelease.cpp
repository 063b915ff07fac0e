/*
 * Turns an unpacked delta plus the installed files into a complete tree of the new release.
 * BuildFromDelta unpacks the ZIP, then checks the manifest's versions and paths and the free space
 * before the first file is built. It then hands each manifest entry to a Builder, which patches,
 * links, copies or moves one file into the tree. Lower-level results come back as a PatchResult
 * and are translated into a DeltaFault, and the first one not excused for a user's file ends the
 * build.
 */
#include "installation/DeltaRelease.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "platform/FreeSpace.h"
#include "platform/Utf8Path.h"
#include "release/DeltaManifest.h"
#include "release/DeltaPatch.h"
#include "installation/InstalledFiles.h"
#include "release/ReleaseManifest.h"
#include "installation/ZipUnpack.h"

namespace {

DeltaBuild Failed(DeltaFault fault, std::string text) {
    DeltaBuild build;
    build.Fault = fault;
    build.Text = std::move(text);
    return build;
}

// The switch has no default, so a compiler can warn when a new PatchFault is not mapped here; a
// value outside the enumerators falls through to Write.
DeltaFault FaultOf(PatchFault fault) {
    switch (fault) {
        case PatchFault::None: return DeltaFault::None;
        case PatchFault::OldFile: return DeltaFault::OldFile;
        case PatchFault::Decoding: return DeltaFault::Decoding;
        case PatchFault::NewFile: return DeltaFault::NewFile;
        case PatchFault::Write: return DeltaFault::Write;
    }
    return DeltaFault::Write;
}

// Creates the folders between `root` and the file `relative` below it.
bool MakeParents(const std::string& root, const std::string& relative) {
    // For "lib/a/b.so" this makes root + "lib", then root + "lib/a"; a path without a slash needs
    // no folder. Parents come first, since each level needs the one above it, and a folder made
    // for an earlier entry shows up as EEXIST, which is no failure.
    for (auto at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1)) {
        const std::string folder = root + relative.substr(0, at);
        if (!MakeFolder(folder, 0755) && errno != EEXIST) return false;
    }
    return true;
}

// A manifest larger than this is damage, not a release.
constexpr std::size_t kManifestLimit = 64 * 1024 * 1024;

// Gives nothing both when the file cannot be opened and when its bytes do not decompress, so the
// caller reports the two alike. The limit is handed to the decompression, because a small file can
// expand to a huge text.
std::optional<std::string> ReadManifestText(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return DecompressText(bytes.str(), kManifestLimit);
}

// The new files' bytes: all are written into the tree but the added ones, which are only
// renamed there from the unpacked delta.
std::uint64_t BytesToWrite(const TDeltaManifest& manifest) {
    // With a patched file of 300 bytes, a kept one of 200 and an added one of 500 the sum is 500.
    // A kept file counts in full although it may end up as a link, so the sum can exceed what is
    // really written.
    std::uint64_t bytes = 0;
    for (const DeltaEntry& entry : manifest.Entries)
        if (entry.Action == DeltaAction::Patch || entry.Action == DeltaAction::Keep)
            bytes += static_cast<std::uint64_t>(entry.NewSize);
    return bytes;
}

// Holds references, not copies: the place and both folder names must outlive it, as the caller's
// do in BuildFromDelta.
class Builder {
  public:
    Builder(const DeltaPlace& place, const std::string& unpacked, const std::string& tree)
        : place_(place), unpacked_(unpacked), tree_(tree) {}

    PatchResult Build(const DeltaEntry& entry) {
        // A removed file leaves nothing in the tree, not even its folders: the folders the
        // new release no longer holds must not come back with it.
        if (entry.Action == DeltaAction::Delete) return {};
        const std::string target = tree_ + entry.Path;
        if (!MakeParents(tree_, entry.Path))
            return {PatchFault::Write, "cannot make the folder of " + target + ": " + std::strerror(errno)};
        PatchResult result;
        const FileExpectation now{entry.NewSize, entry.NewSha256};
        switch (entry.Action) {
            case DeltaAction::Keep:
                result = LinkOrCopyKept(entry, target);
                break;
            case DeltaAction::Patch:
                result = ApplyPatch(place_.InstalledRoot + entry.Path,
                                    {entry.OldSize, entry.OldSha256},
                                    unpacked_ + PatchEntryName(entry.Path), target, now);
                break;
            case DeltaAction::Add:
                result = TakeAdded(entry, target);
                break;
            case DeltaAction::Delete:
                break;
        }
        // A hard link shares its mode with the installed file, so this call would reach into the
        // installation if the modes differed. LinkOrCopyKept links only when they are already
        // equal.
        if (result.Ok() && !SetPermissions(target, entry.Mode))
            return {PatchFault::Write, "cannot set the mode of " + target + ": " + std::strerror(errno)};
        return result;
    }

  private:
    // An unchanged file whose mode stays too is linked into the tree, once its hash is
    // checked: the tree then costs neither a copy of it nor a flush of the copy at the commit,
    // and the old name set aside frees no blocks when it goes. The user's files are copied,
    // since their kept copy must stay apart from the release's.
    PatchResult LinkOrCopyKept(const DeltaEntry& entry, const std::string& target) {
        const std::string installed = place_.InstalledRoot + entry.Path;
        const std::optional<TEntryStatus> status = EntryStatus(installed);
        // The mask compares the permission, setuid, setgid and sticky bits and ignores higher
        // ones: 0100755 and 0755 count as equal.
        if (status && status->kind == TEntryKind::File &&
            (status->permissions & 07777) == (entry.Mode & 07777) && !place_.Kept.Holds(entry.Path)) {
            const std::optional<TArchiveDigest> digest = FileDigestOf(installed);
            if (!digest || digest->Size != entry.NewSize ||
                digest->Sha256 != entry.NewSha256)
                return {PatchFault::OldFile, installed + " is not the file the delta keeps"};
            // Linking can fail, for instance when the work folder is on another file system; the
            // copy below then does the job.
            if (MakeHardLink(installed, target)) return {};
        }
        return CopyChecked(installed, {entry.NewSize, entry.NewSha256}, target);
    }

    // The digest is checked before the move, so a wrong file never enters the tree. A missing or
    // unreadable file counts as Decoding, one with other contents as NewFile.
    PatchResult TakeAdded(const DeltaEntry& entry, const std::string& target) {
        const std::string source = unpacked_ + AddedEntryName(entry.Path);
        const std::optional<TArchiveDigest> digest = FileDigestOf(source);
        if (!digest) return {PatchFault::Decoding, "the delta lacks the added file " + entry.Path};
        if (digest->Size != entry.NewSize || digest->Sha256 != entry.NewSha256)
            return {PatchFault::NewFile, "the added file " + entry.Path + " is not the one the release holds"};
        if (!MoveReplacing(source, target))
            return {PatchFault::Write, "cannot move " + source + ": " + std::strerror(errno)};
        return {};
    }

    const DeltaPlace& place_;
    const std::string& unpacked_;
    const std::string& tree_;
};

}  // namespace

DeltaBuild BuildFromDelta(const std::string& deltaPath, const DeltaPlace& place,
                          const std::string& from, const std::string& to) {
    const std::string unpacked = place.WorkFolder + "delta/";
    const std::string tree = place.WorkFolder + "tree/";
    if (!MakePrivateFolder(unpacked) || !MakePrivateFolder(tree))
        return Failed(DeltaFault::Write, "cannot make a folder in " + place.WorkFolder + ": " +
                                             std::strerror(errno));
    // The delta gets a folder apart from the tree, so its manifest and patches cannot end up among
    // the release's files.
    if (std::string error = UnpackZip(deltaPath, unpacked); !error.empty())
        return Failed(DeltaFault::Archive, std::move(error));
    const std::optional<std::string> text = ReadManifestText(unpacked + kDeltaManifestName);
    if (!text) return Failed(DeltaFault::Archive, deltaPath + " holds no readable manifest");
    std::string error;
    const std::optional<TDeltaManifest> manifest = ParseDeltaManifest(*text, error);
    if (!manifest) return Failed(DeltaFault::Manifest, "the manifest of " + deltaPath + ": " + error);
    if (manifest->From != from || manifest->To != to)
        return Failed(DeltaFault::Manifest, deltaPath + " leads from " + manifest->From + " to " +
                                                manifest->To + ", not from " + from + " to " + to);
    // Every entry is checked before the first is built, deletions included, since a deleted path
    // reaches the installation too. The list of installed files is refused here even when the
    // caller's Reserved does not name it.
    for (const DeltaEntry& entry : manifest->Entries) {
        std::string own = place.Reserved.OwnFileAt(entry.Path);
        if (own.empty()) own = UpdaterFiles{{kInstalledListName}}.OwnFileAt(entry.Path);
        if (!own.empty())
            return Failed(DeltaFault::Manifest,
                          deltaPath + " names " + entry.Path + ", the updater's own " + own);
    }

    // Measured after unpacking, so the added files already take their room and are rightly not in
    // the sum.
    const std::uint64_t needed = BytesToWrite(*manifest);
    const auto freeBytes = place.FreeBytes ? place.FreeBytes : FreeBytesAt;
    // An unknown amount of free space does not stop the build. With 500 bytes needed, 500 free is
    // enough and 499 is not.
    if (const std::optional<std::uint64_t> free = freeBytes(place.WorkFolder); free && *free < needed)
        return Failed(DeltaFault::Room, "not enough room for the new files in " + place.WorkFolder +
                                            ": " + std::to_string(needed) + " bytes needed, " +
                                            std::to_string(*free) + " free");

    DeltaBuild build;
    build.TreeRoot = tree;
    Builder builder(place, unpacked, tree);
    for (const DeltaEntry& entry : manifest->Entries) {
        const PatchResult result = builder.Build(entry);
        if (result.Fault == PatchFault::OldFile && place.Kept.Holds(entry.Path)) {
            // Anything left at this path would be taken for the release's file and would replace
            // the user's copy.
            RemoveFileEntry(tree + entry.Path);  // a partial copy, if any
            build.KeptAsIs.push_back(entry.Path);
            continue;
        }
        // The lists gathered so far are dropped: a failed result carries just the fault and its
        // text, with TreeRoot empty.
        if (!result.Ok()) return Failed(FaultOf(result.Fault), result.Text);
        if (entry.Action == DeltaAction::Delete) build.Deleted.push_back(entry.Path);
    }
    return build;
}
