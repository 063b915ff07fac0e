// The collection phase of AddFiles: searches the disk for what a mask names and records a
// directory entry for each file or folder found. Nothing is written to the archive here.
// Below the base folder, no symbolic link is followed to a place outside it.

#include <ctime>
#include <mutex>

#include "archive/ArchiveLock.h"
#include "archive/ByteOrder.h"
#include "archive/FileSystem.h"
#include "archive/Masks.h"
#include "archive/PathContainment.h"
#include "archive/PathNames.h"
#include "archive/ZABaseArchiver.h"

namespace rw::archive {
namespace {

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }
bool HasSeparator(const std::string& text) {
    return text.find_first_of("\\/") != std::string::npos;
}

// What the platform search reports for a file: hidden and system entries only when asked for,
// then those that share a bit with the filter (or carry no attribute at all under a filter
// that asks for every ordinary kind).
bool PassesSearchFilter(std::uint32_t attributes, int searchAttr) {
    const auto filter = static_cast<std::uint32_t>(searchAttr) & ~kAttrFolder;
    if (attributes & (kAttrHidden | kAttrSystem | kAttrFolder) & ~filter) return false;
    if (attributes & filter) return true;
    return attributes == 0 && (filter & 0x27) == 0x27;
}

}  // namespace

void TZABaseArchiver::CollectFiles(const std::string& mask, int searchAttr) {
    // A mask or base the system cannot take as written names nothing.
    if (!FitsFileSystem(mask) || !FitsFileSystem(BaseDir)) return;
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    const std::string keptWorkFolder = workFolder_;
    workFolder_ = WithTrailingSlash(ResolvePath(BaseDir, "", workFolder_));
    collectionBase_ = ResolvePath(BaseDir, "", workFolder_);
    try {
        Search(workFolder_, mask, Options.Recurse, searchAttr);
    } catch (...) {
        workFolder_ = keptWorkFolder;
        throw;
    }
    workFolder_ = keptWorkFolder;
}

void TZABaseArchiver::Search(const std::string& folder, const std::string& rawMask, bool recurse,
                             int searchAttr) {
    const std::string mask = ToSlashes(rawMask);
    const ResolvedMask resolved = ResolveMask(rawMask, folder);
    const std::string pattern = ResolvePath(folder, resolved.pattern, workFolder_);

    if (resolved.pattern == mask && !HasWildcards(mask)) {
        if (LeadsOutside(pattern)) return;
        const auto status = StatPath(pattern);
        if (status && (status->isRegular || status->isFolder))
            ConsiderEntry(FolderPart(WithoutTrailingSlash(pattern)),
                          FileNamePart(WithoutTrailingSlash(pattern)), status->isFolder, status);
        return;
    }

    const std::string patternFolder = FolderPart(pattern);
    // The folder searched was checked when it was reached; only a mask with a folder part of
    // its own can lead through a link.
    if (patternFolder != WithTrailingSlash(folder) && LeadsOutside(patternFolder)) return;
    const std::string patternName = FileNamePart(pattern);
    const std::vector<FolderEntry> listed = ListReadable(patternFolder);
    for (const FolderEntry& entry : listed) {
        // Only regular files: devices, pipes and sockets have no content to store.
        if (!entry.status.isRegular) continue;
        if (!WildcardMatch(entry.name, patternName)) continue;
        if (entry.status.isLink && LeadsOutside(patternFolder + entry.name)) continue;
        if (PassesSearchFilter(entry.status.attributes, searchAttr))
            ConsiderEntry(patternFolder, entry.name, false, entry.status);
    }

    const bool wantsFolders = (searchAttr & kAttrFolder) != 0;
    if (!wantsFolders && !recurse) return;
    std::string subfolderRoot = patternFolder;
    if (resolved.plainRelative && !StartsWith(patternFolder, WithTrailingSlash(folder)))
        subfolderRoot = WithTrailingSlash(folder);
    // One listing serves both passes when they walk the same folder.
    const std::vector<FolderEntry> subfolders =
        subfolderRoot == patternFolder ? listed : ListReadable(subfolderRoot);
    for (const FolderEntry& entry : subfolders) {
        // Linked folders are not followed: a link to a parent would never end.
        if (!entry.status.isFolder || entry.status.isLink) continue;
        const std::string path = subfolderRoot + entry.name;
        if (IsExcluded(path, true)) continue;
        if (wantsFolders) {
            if (WildcardMatch(path, pattern) || WildcardMatch(path + ".", pattern)) {
                if (ConsiderEntry(subfolderRoot, entry.name, true, entry.status))
                    Search(path, "*.*", true, searchAttr);
                continue;
            }
        }
        if (!recurse) continue;
        if (HasSeparator(rawMask)) {
            if (!HasWildcards(rawMask)) continue;
            Search(path, FileNamePart(pattern), true, searchAttr);
        } else {
            Search(path, rawMask, true, searchAttr);
        }
    }
}

bool TZABaseArchiver::LeadsOutside(const std::string& path) const {
    const std::string base = WithTrailingSlash(collectionBase_);
    // A path that the mask itself names outside the base is the caller's choice.
    if (!StartsWith(path, base)) return false;
    return !ResolvesInsideFolder(base, path);
}

std::vector<FolderEntry> TZABaseArchiver::ListReadable(const std::string& folder) {
    // A folder that cannot be read fails like a file that cannot be opened: a backup must not
    // quietly miss what it holds.
    while (true) {
        if (std::optional<std::vector<FolderEntry>> entries = ListFolder(folder)) return *entries;
        const EZAException error(TZANativeError::CannotOpenSource, {folder}, Name);
        switch (NotifyProcessFileFailure(folder, poAdd, error)) {
            case fxaRetry:
                continue;
            case fxaIgnore:
                return {};
            case fxaAbort:
                throw CollectionAborted{};
        }
    }
}

bool TZABaseArchiver::IsArchiveItself(const std::optional<FileStatus>& status) const {
    return status && status->device == archiveIdentity_.first &&
           status->inode == archiveIdentity_.second;
}

bool TZABaseArchiver::IsExcluded(const std::string& path, bool isFolder) {
    for (const std::string& mask : exclusions_)
        if (PathMatchesMask(path, mask, isFolder, BaseDir, workFolder_)) return true;
    return false;
}

bool TZABaseArchiver::ConsiderEntry(const std::string& folder, const std::string& name,
                                    bool isFolder, std::optional<FileStatus> status) {
    std::string fullPath = WithTrailingSlash(folder) + name;
    if (isFolder) fullPath = WithTrailingSlash(fullPath);
    if (!status) status = StatPath(fullPath);
    // The archive never goes into itself, whatever path or link leads to it.
    if (!isFolder && IsArchiveItself(status)) return false;
    if (IsExcluded(fullPath, isFolder)) return false;
    bool confirm = true;
    NotifyConfirmProcessFile(fullPath, poAdd, confirm);
    if (!confirm) return false;

    std::string storedName =
        StoredNameBelow(fullPath, collectionBase_, Options.StorePath, workFolder_);
    if (isFolder) storedName = WithTrailingSlash(storedName);
    std::uint32_t attributes = status ? status->attributes | (status->mode << 16)
                                      : static_cast<std::uint32_t>(kAttrArchive);
    std::string comment;
    NotifyStoreFile(storedName, attributes, comment, fullPath);
    if (storedName.empty() || storedName == "/") return false;

    if (const std::optional<std::size_t> found = dir_->Find(storedName)) {
        TDirItem& item = dir_->Entries[*found];
        const std::uint32_t fileTime =
            status ? ToDosDateTime(status->modified) : ToDosDateTime(std::time(nullptr));
        bool replace = false;
        switch (Options.OverwriteMode) {
            case omAlways:
                replace = true;
                break;
            case omNever:
                replace = false;
                break;
            case omPrompt: {
                std::string target = item.StoredName;
                replace = true;
                NotifyConfirmOverwrite(fullPath, target, replace);
                break;
            }
            case omIfNewer:
                replace = static_cast<std::int32_t>(fileTime) >
                          static_cast<std::int32_t>(item.DosDateTime());
                break;
            case omIfOlder:
                replace = static_cast<std::int32_t>(fileTime) <
                          static_cast<std::int32_t>(item.DosDateTime());
                break;
        }
        if (!replace) return false;
        // An entry added earlier in this same update stays an addition.
        const bool stillNew = item.Modified && item.Operation == poAdd;
        FillNewEntry(item, fullPath, storedName, attributes, comment, isFolder, status);
        item.Operation = stillNew ? poAdd : poUpdate;
        return true;
    }
    TDirItem item;
    FillNewEntry(item, fullPath, storedName, attributes, comment, isFolder, status);
    item.Operation = poAdd;
    dir_->Append(std::move(item));
    return true;
}

void TZABaseArchiver::FillNewEntry(TDirItem& item, const std::string& fullPath,
                                   const std::string& storedName, std::uint32_t attributes,
                                   const std::string& comment, bool isFolder,
                                   const std::optional<FileStatus>& status) {
    item.StoredName = storedName;
    item.ItemComment = comment;
    item.Modified = true;
    item.SourcePath = fullPath;
    item.ItemCompressionMode = isFolder ? 0 : CompressionMode();
    item.IsZip64 = false;
    item.Size64 = item.CompressedSize64 = item.Offset64 = 0;
    item.DiskNumber32 = 0;
    item.fixed.fill(0);
    SetU32(&item.fixed[central_entry::kSignature], kCentralHeaderSig);
    const std::uint16_t version = Options.OEMFileNames ? kVersionOemNames : kVersionAnsiNames;
    item.SetVersionNeeded(version);
    item.SetVersionMadeBy(UnixVersionMadeBy(version));
    item.SetDosDateTime(status && !isFolder ? ToDosDateTime(status->modified)
                                            : ToDosDateTime(std::time(nullptr)));
    item.SetExternalAttributes(attributes);
    item.SetCommentLength(static_cast<std::uint16_t>(comment.size()));
    if (isFolder) {
        item.SetMethod(kMethodStored);
        item.SetCrc(0);
        item.SetFlags(kFlagFolderItem);
    } else {
        item.SetMethod(methodCode_);
        item.SetCrc(kAllOnes32);
        for (const std::string& mask : NoCompressionMasks) {
            if (PathMatchesMask(fullPath, mask, false, BaseDir, workFolder_)) {
                item.ItemCompressionMode = 0;
                item.SetMethod(kMethodStored);
                break;
            }
        }
    }
    const std::uint64_t size = status && !isFolder ? status->size : 0;
    item.SetUncompressedSize(size, zip64Mode_ == zmAlways);
}

}  // namespace rw::archive
