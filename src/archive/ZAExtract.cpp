// ExtractFiles: selects items by mask and writes them below the base folder, checking
// size and CRC-32 of each. Names that would lead outside the base folder are never written.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <mutex>

#include "archive/ArchiveLock.h"
#include "archive/BlockMap.h"
#include "archive/ByteOrder.h"
#include "archive/DeflateCoders.h"
#include "archive/FileSystem.h"
#include "archive/InflatePipe.h"
#include "archive/Masks.h"
#include "archive/ParallelDeflate.h"
#include "archive/ParallelInflate.h"
#include "archive/PathContainment.h"
#include "archive/PathNames.h"
#include "archive/TargetFolder.h"
#include "archive/ZABaseArchiver.h"

namespace rw::archive {
namespace {

constexpr std::size_t kInputBlock = 1 << 20;
// Below this a worker's hand-over costs more than inflating the item on the writing thread.
constexpr std::uint64_t kSmallestInflateJob = 16384;
// Largest item inflated into one buffer (larger ones stream through an InflatePipe).
constexpr std::uint64_t kWholeOutputLimit = 16 << 20;
constexpr std::uint32_t kSelectableAttrs = kAttrHidden | kAttrSystem | 0x08 | kAttrFolder;

// Applies the stored attributes to the written file: a Unix mode when the item was made on
// Unix, else the read-only bit. Set-id and sticky bits from an archive are never applied.
void ApplyAttributes(FileHandle& file, std::uint32_t attributes, std::uint8_t host) {
    const std::uint32_t mode = attributes >> 16;
    if (host == kHostUnix && mode != 0) {
        file.SetMode(mode & 0777);
        return;
    }
    const std::uint32_t current = file.Mode();
    file.SetMode(((attributes & kAttrReadOnly) ? (current & ~0222u) : (current | kModeOwnerWrite)) & 07777);
}

// A name made only of "." and empty segments.
bool NamesTheFolderItself(const std::string& name) {
    return !name.empty() && name.find_first_not_of("./\\") == std::string::npos &&
           name.find("..") == std::string::npos;
}

// An item made on Unix whose mode says it is a symbolic link; its data is the link's target.
bool IsLinkItem(const TDirItem& item) {
    return item.HostSystem() == kHostUnix &&
           ((item.ExternalAttributes() >> 16) & kModeTypeMask) == kModeLink;
}

// A link at folder (relative to the base, ending in "/" or empty) with this target text stays
// inside the base: a relative target may climb with leading ".." steps no higher than the
// base and then only descends; an absolute one must name a place below the base without any
// "..". Descending through other links is safe: every link extraction makes obeys this rule.
bool LinkStaysInside(const std::string& base, const std::string& folder,
                     const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos) return false;
    std::string_view rest = target;
    std::size_t depth = 0;
    bool climbing = true;
    if (target.front() == '/') {
        if (!StartsWith(target, base)) return false;
        rest.remove_prefix(base.size());
        climbing = false;
    } else {
        for (char c : folder) depth += c == '/' ? 1 : 0;
    }
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!climbing || depth == 0) return false;
            --depth;
        } else {
            climbing = false;
        }
    }
    return true;
}

}  // namespace

void TZABaseArchiver::SelectItems() {
    for (TDirItem& item : dir_->Entries) item.Selected = false;
    for (TDirItem& item : dir_->Entries) {
        if (!Options.Recurse &&
            WithoutTrailingSlash(ToSlashes(item.StoredName)).find('/') != std::string::npos)
            continue;
        bool matches = false;
        for (const std::string& mask : FileMasks)
            if (NameMatchesMask(item.StoredName, mask)) {
                matches = true;
                break;
            }
        for (const std::string& mask : ExclusionMasks)
            if (matches && NameMatchesMask(item.StoredName, mask)) matches = false;
        const std::uint32_t attrs = item.ExternalAttributes() & kSelectableAttrs;
        if ((attrs & static_cast<std::uint32_t>(Options.SearchAttr)) != attrs) matches = false;
        item.Selected = matches;
    }
}

void TZABaseArchiver::ExtractSelection() {
    std::lock_guard<std::recursive_mutex> guard(ArchiveLock());
    filesDone_ = 0;
    filesTotal_ = 0;
    itemStarts_.clear();
    targetFolders_.Clear();
    for (const TDirItem& item : dir_->Entries) {
        filesTotal_ += item.Selected ? 1 : 0;
        if (item.CompressedSize() > 0) itemStarts_.push_back(item.LocalHeaderOffset());
    }
    std::sort(itemStarts_.begin(), itemStarts_.end());
    // Data is located against the archive as it was when the extraction began.
    archiveSize_ = stream_->Size();
    StartParallelInflate();
    // The workers stop however the extraction ends.
    struct StopWorkers {
        std::unique_ptr<ParallelInflate>& workers;
        ~StopWorkers() { workers.reset(); }
    } stopWorkers{inflateAhead_};
    cancelled_ = false;
    progressOn_ = true;
    bool cancel = false;
    NotifyOverallProgress(0.0, poExtract, ppStart, cancel);

    for (std::size_t index = 0; index < dir_->Entries.size() && !cancelled_; ++index) {
        if (!dir_->Entries[index].Selected) continue;
        dir_->Entries[index].Operation = poExtract;
        const std::string name = ToSlashes(dir_->Entries[index].StoredName);
        bool stop = false;
        bool retry = true;
        while (retry) {
            retry = false;
            bool confirm = true;
            NotifyConfirmProcessFile(name, poExtract, confirm);
            if (!confirm) break;
            try {
                if (workFolder_.empty()) workFolder_ = CurrentFolder();
                const std::string baseDir = BaseDir.empty() ? workFolder_ : ToSlashes(BaseDir);
                const std::string base = WithTrailingSlash(
                    ExpandPath(IsAbsolutePath(baseDir) ? baseDir : CurrentFolder() + baseDir));
                cancel = false;
                NotifyFileProgress(name, 0.0, poExtract, ppStart, cancel);
                if (cancelled_) {
                    stop = true;
                    break;
                }
                ExtractItem(index, name, base);
                cancel = false;
                NotifyFileProgress(name, 100.0, poExtract, ppEnd, cancel);
                if (cancelled_) {
                    stop = true;
                    break;
                }
                ++filesDone_;
            } catch (const EZAException& error) {
                const TZAAction action = NotifyProcessFileFailure(name, poExtract, error);
                retry = action == fxaRetry;
                stop = action == fxaAbort;
            }
        }
        if (stop) break;
    }
    targetFolders_.Clear();
    cancel = false;
    NotifyOverallProgress(100.0, poExtract, ppEnd, cancel);
}

void TZABaseArchiver::ExtractItem(std::size_t index, std::string name, const std::string& base) {
    const TDirItem& item = dir_->Entries[index];
    std::uint32_t attributes = item.ExternalAttributes();
    NotifyExtractFile(name, attributes, item.ItemComment);
    // A name that would lead outside the base folder is refused, and said so.
    const std::optional<std::string> inside = PathInsideFolder(base, name);
    if (!inside && NamesTheFolderItself(name)) return;  // "./", as some tools store the root
    if (!inside) Raise(TZANativeError::CannotCreateFile, {name});
    if (inside->size() >= kLongestPath) Raise(TZANativeError::NameTooLong, {name});
    std::string relative = inside->substr(base.size());
    if (!Options.CreateDirs) relative = FileNamePart(relative);

    std::string failedAt;
    const TargetFolder* folder =
        targetFolders_.Open(base, FolderPart(relative), Options.CreateDirs, failedAt);
    if (!folder) Raise(TZANativeError::CannotCreateFolder, {failedAt});
    std::optional<TargetFolder> chosenFolder;  // one the overwrite handler's target names
    if (item.IsFolder()) return;
    std::string leaf = FileNamePart(relative);
    if (leaf.empty()) return;

    std::string target = base + relative;
    std::optional<FileStatus> existing = folder->StatEntry(leaf);
    if (existing && !existing->isFolder) {
        if (!Options.ReplaceReadOnly && (existing->attributes & kAttrReadOnly)) return;
        const auto fileTime = static_cast<std::int32_t>(ToDosDateTime(existing->modified));
        const auto itemTime = static_cast<std::int32_t>(item.DosDateTime());
        switch (Options.OverwriteMode) {
            case omNever:
                return;
            case omPrompt: {
                bool confirm = true;
                const std::string proposed = target;
                NotifyConfirmOverwrite(relative, target, confirm);
                if (!confirm) return;
                if (target != proposed) {
                    // The handler chose another target: a path of its own, taken as given.
                    chosenFolder = TargetFolder::OpenBase(FolderPart(target), false);
                    if (!chosenFolder) Raise(TZANativeError::CannotCreateFile, {target});
                    folder = &*chosenFolder;
                    leaf = FileNamePart(target);
                    existing = folder->StatEntry(leaf);
                }
                break;
            }
            case omAlways:
                break;
            case omIfNewer:
                if (itemTime <= fileTime) return;
                break;
            case omIfOlder:
                if (itemTime >= fileTime) return;
                break;
        }
    }
    if (leaf.empty() || (existing && existing->isFolder))
        Raise(TZANativeError::CannotCreateFile, {target});
    if (IsLinkItem(item)) {
        RestoreLink(index, *folder, leaf, relative, base);
        return;
    }
    WriteTarget(index, *folder, leaf, relative, target, attributes, existing.has_value());
}

void TZABaseArchiver::WriteTarget(std::size_t index, const TargetFolder& folder,
                                  const std::string& leaf, const std::string& name,
                                  const std::string& target, std::uint32_t attributes,
                                  bool replacing) {
    const TDirItem& item = dir_->Entries[index];
    // Over a file that is there, decoded beside it and renamed over it only once complete, so
    // a failed item leaves that file as it was. Where there is none, written in place (and
    // removed when it fails): a rename for each of many new files costs as much as writing it.
    std::string written;  // the target itself, or a temporary name beside it
    std::optional<FileHandle> file;
    if (!replacing) {
        file = folder.CreateNew(leaf);
        if (file) written = leaf;
    }
    if (!file) file = folder.CreateTemporary(written);
    if (!file) Raise(TZANativeError::CannotCreateFile, {target});
    std::optional<EZAException> error;
    try {
        DecodeEntry(index, *file, name);
    } catch (const EZAException& e) {
        error = e;
    } catch (...) {
        file.reset();
        folder.Remove(written);
        throw;
    }
    if (error || cancelled_) {
        file.reset();
        folder.Remove(written);
        if (error) throw *error;
        return;
    }
    file->SetModified(FromDosDateTime(item.DosDateTime()));
    if (Options.SetAttributes) ApplyAttributes(*file, attributes, item.HostSystem());
    file.reset();
    if (written != leaf && !folder.Replace(written, leaf)) {
        folder.Remove(written);
        Raise(TZANativeError::CannotCreateFile, {target});
    }
}

void TZABaseArchiver::RestoreLink(std::size_t index, const TargetFolder& folder,
                                  const std::string& leaf, const std::string& name,
                                  const std::string& base) {
    const TDirItem& item = dir_->Entries[index];
    if (item.UncompressedSize() >= kLongestPath) Raise(TZANativeError::NameTooLong, {name});
    std::string temporary;
    std::optional<FileHandle> file = folder.CreateTemporary(temporary);
    if (!file) Raise(TZANativeError::CannotCreateFile, {name});
    std::string linkTarget;
    std::optional<EZAException> error;
    try {
        if (DecodeEntry(index, *file, name)) {
            linkTarget.resize(static_cast<std::size_t>(item.UncompressedSize()));
            file->Seek(0);
            linkTarget.resize(file->Read(linkTarget.data(), linkTarget.size()));
        }
    } catch (const EZAException& e) {
        error = e;
    }
    file.reset();
    folder.Remove(temporary);
    if (error) throw *error;
    if (cancelled_ || linkTarget.empty()) return;
    // Only a link that points inside the base folder is made; any other is skipped and named.
    const std::string linkFolder = FolderPart(name);
    const std::string joined =
        linkTarget.front() == '/' ? linkTarget : base + linkFolder + linkTarget;
    if (!LinkStaysInside(base, linkFolder, linkTarget) || !ResolvesInsideFolder(base, joined))
        Raise(TZANativeError::CannotCreateFile, {name + " -> " + linkTarget});
    if (!folder.MakeLink(linkTarget, leaf)) Raise(TZANativeError::CannotCreateFile, {name});
}

// Where one item's data lies in the archive.
struct TZABaseArchiver::DataRange {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// Receives the decoded bytes of one item: writes them to the target, keeps the CRC-32 and
// refuses output beyond the declared size, so data that inflates far beyond what the archive
// says never fills the disk.
struct TZABaseArchiver::DecodeSink {
    FileHandle& target;
    const std::string& name;
    std::uint64_t expected = 0;
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
};

std::optional<TZABaseArchiver::DataRange> TZABaseArchiver::LocateData(const TDirItem& item) {
    const std::uint64_t fileSize = archiveSize_;
    const std::uint64_t offset = item.LocalHeaderOffset();
    if (offset >= fileSize || fileSize - offset < kLocalHeaderSize) return std::nullopt;
    std::uint8_t header[kLocalHeaderSize];
    stream_->Seek(offset);
    if (!stream_->ReadExact(header, sizeof header)) return std::nullopt;
    DataRange range;
    range.start = offset + kLocalHeaderSize + GetU16(&header[local_header::kNameLength]) +
                  GetU16(&header[local_header::kExtraLength]);
    // The data never reaches into the directory (or past the end of the file).
    std::uint64_t limit = std::min(dir_->DirectoryStart, fileSize);
    // Nor into the next item: items that share data would let a small archive write without
    // end.
    const auto next = std::upper_bound(itemStarts_.begin(), itemStarts_.end(), offset);
    if (next != itemStarts_.end()) limit = std::min(limit, *next);
    range.size = range.start >= limit ? 0 : std::min(item.CompressedSize(), limit - range.start);
    return range;
}

bool TZABaseArchiver::ReportDecodeProgress(const std::string& name, std::uint64_t consumed,
                                           std::uint64_t total) {
    if (!progressOn_) return true;
    const double part = double(consumed) / double(total);
    bool cancel = false;
    NotifyFileProgress(name, part * 100.0, poExtract, ppProcess, cancel);
    if (cancelled_) return false;
    NotifyOverallProgress((part + filesDone_) / filesTotal_ * 100.0, poExtract, ppProcess, cancel);
    return !cancelled_;
}

bool TZABaseArchiver::Emit(DecodeSink& sink, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return true;
    if (size > sink.expected - sink.written) return false;
    if (!WriteOut(sink.target, data, size, sink.name)) return false;
    sink.crc = libdeflate_crc32(sink.crc, data, size);
    sink.written += size;
    return true;
}

bool TZABaseArchiver::CopyStored(const DataRange& data, DecodeSink& sink) {
    std::vector<std::uint8_t> input(
        static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, data.size)));
    for (std::uint64_t consumed = 0; consumed < data.size;) {
        if (!ReportDecodeProgress(sink.name, consumed, data.size)) return false;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock, data.size - consumed));
        stream_->Seek(data.start + consumed);
        if (!stream_->ReadExact(input.data(), n) || !Emit(sink, input.data(), n)) return false;
        consumed += n;
    }
    return true;
}

bool TZABaseArchiver::InflateWhole(const DataRange& data, DecodeSink& sink) {
    if (!ReportDecodeProgress(sink.name, 0, data.size)) return false;
    // The buffers are kept from item to item: most items are small, and fresh memory for
    // each would cost more than inflating it.
    std::vector<std::uint8_t>& input = wholeBuffers_.first;
    std::vector<std::uint8_t>& output = wholeBuffers_.second;
    input.resize(std::max(input.size(), static_cast<std::size_t>(data.size)));
    output.resize(std::max(output.size(), static_cast<std::size_t>(sink.expected)));
    stream_->Seek(data.start);
    if (!stream_->ReadExact(input.data(), static_cast<std::size_t>(data.size))) return false;
    if (!wholeInflater_) wholeInflater_.emplace();
    // Room for exactly the declared size: data that inflates beyond it fails.
    std::size_t produced = 0;
    if (!wholeInflater_->Run(input.data(), static_cast<std::size_t>(data.size), output.data(),
                             static_cast<std::size_t>(sink.expected), produced))
        return false;
    return Emit(sink, output.data(), produced);
}

namespace {

// The spans of an item's block map as worker jobs: only when the map covers all of the item's
// data and every span fits a worker.
std::vector<InflateJob> SpanJobs(const TDirItem& item, std::uint64_t start, std::uint64_t size) {
    if (size != item.CompressedSize()) return {};
    const std::optional<std::vector<BlockSpan>> spans =
        ReadBlockMap(item.ExtraFields, size, item.UncompressedSize());
    if (!spans) return {};
    std::vector<InflateJob> jobs;
    for (const BlockSpan& span : *spans) {
        if (span.compressed > ParallelInflate::kItemLimit ||
            span.uncompressed > ParallelInflate::kItemLimit)
            return {};
        jobs.push_back({start, span.compressed, span.uncompressed, true});
        start += span.compressed;
    }
    jobs.back().open = false;  // the last span ends the stream
    return jobs;
}

}  // namespace

void TZABaseArchiver::StartParallelInflate() {
    inflateAhead_.reset();
    inflateJobItems_.clear();
    nextInflateJob_ = 0;
    std::vector<InflateJob> jobs;
    for (std::size_t i = 0; i < dir_->Entries.size(); ++i) {
        const TDirItem& item = dir_->Entries[i];
        if (!item.Selected || item.IsFolder() || item.Method() != kMethodDeflate) continue;
        const std::uint64_t expected = item.UncompressedSize();
        if (expected < kSmallestInflateJob) continue;
        const bool whole = expected <= ParallelInflate::kItemLimit &&
                           item.CompressedSize() <= ParallelInflate::kItemLimit;
        if (!whole && !ReadBlockMap(item.ExtraFields, item.CompressedSize(), expected)) continue;
        const std::optional<DataRange> data = LocateData(item);
        if (!data || data->size == 0) continue;
        const std::vector<InflateJob> spans =
            whole ? std::vector<InflateJob>{{data->start, data->size, expected}}
                  : SpanJobs(item, data->start, data->size);
        jobs.insert(jobs.end(), spans.begin(), spans.end());
        inflateJobItems_.insert(inflateJobItems_.end(), spans.size(), i);
    }
    // One item gains nothing from a worker.
    if (jobs.size() > 1)
        inflateAhead_ =
            std::make_unique<ParallelInflate>(*stream_, std::move(jobs), DeflateWorkers());
}

std::optional<TZABaseArchiver::PlannedJobs> TZABaseArchiver::InflateJobsFor(
    std::size_t index, const DataRange& data, std::uint64_t expected) {
    if (!inflateAhead_) return std::nullopt;
    // Jobs follow the selected entries in order; items passed over only make the writer skip
    // ahead, and one taken before (a retry) is decoded here.
    for (std::size_t job = nextInflateJob_; job < inflateJobItems_.size(); ++job) {
        if (inflateJobItems_[job] != index) continue;
        std::size_t end = job;
        std::uint64_t size = 0;
        std::uint64_t output = 0;
        for (; end < inflateJobItems_.size() && inflateJobItems_[end] == index; ++end) {
            size += inflateAhead_->Job(end).size;
            output += inflateAhead_->Job(end).expected;
        }
        nextInflateJob_ = end;
        if (inflateAhead_->Job(job).start != data.start || size != data.size || output != expected)
            return std::nullopt;
        return PlannedJobs{job, end - job};
    }
    return std::nullopt;
}

TZABaseArchiver::Taken TZABaseArchiver::TakeInflated(const PlannedJobs& jobs,
                                                     const DataRange& data, DecodeSink& sink) {
    // The spans of a large item not yet inflated are written by the workers themselves, until
    // this returns.
    struct StopWriting {
        ParallelInflate* workers;
        ~StopWriting() {
            if (workers) workers->StopWriting();
        }
    } stopWriting{jobs.count > 1 ? inflateAhead_.get() : nullptr};
    if (jobs.count > 1) inflateAhead_->WriteInto(jobs.first, jobs.count, sink.target);
    for (std::size_t job = jobs.first; job < jobs.first + jobs.count; ++job) {
        // Reported before each wait, as for an item inflated here in one call.
        if (!ReportDecodeProgress(sink.name, inflateAhead_->Job(job).start - data.start,
                                  data.size))
            return Taken::Cancelled;
        std::optional<InflatedItem> part = inflateAhead_->Take(job);
        if (!part) return Taken::Missing;
        if (!part->written) {
            sink.target.Seek(sink.written);
            if (!WriteOut(sink.target, part->data.data(), part->data.size(), sink.name))
                return Taken::Cancelled;
            inflateAhead_->Recycle(std::move(part->data));
        }
        sink.crc = static_cast<std::uint32_t>(
            crc32_combine(sink.crc, part->crc, static_cast<z_off_t>(part->size)));
        sink.written += part->size;
    }
    sink.target.Seek(sink.written);
    return Taken::Done;
}

bool TZABaseArchiver::InflateData(const DataRange& data, DecodeSink& sink) {
    // An item that fits one input block and a bounded output buffer is inflated in one call,
    // which is much faster than streaming; progress is reported once either way.
    if (data.size <= kInputBlock && sink.expected <= kWholeOutputLimit) {
        if (InflateWhole(data, sink)) return true;
        // Damaged data yields nothing in one call; a caller who keeps damaged files gets what
        // streaming can still inflate.
        if (!ExtractCorruptedFiles || sink.written > 0 || cancelled_) return false;
    }
    // Larger items stream through a thread of their own while this one writes; one byte more
    // than declared shows data that inflates beyond its size.
    InflatePipe pipe(*stream_, data.start, data.size, sink.expected + 1);
    std::optional<std::uint64_t> reported;
    while (std::optional<InflatePipe::Block> block = pipe.Next()) {
        if (block->inputAt != reported) {
            if (!ReportDecodeProgress(sink.name, block->inputAt, data.size)) return false;
            reported = block->inputAt;
        }
        if (!Emit(sink, block->data.data(), block->data.size())) return false;
    }
    return pipe.Result() != InflatePipe::Outcome::Error;
}

bool TZABaseArchiver::DecodeEntry(std::size_t index, FileHandle& target, const std::string& name) {
    if (index >= dir_->Entries.size()) Raise(TZANativeError::EntryIndexOutOfRange);
    const TDirItem& item = dir_->Entries[index];
    const std::uint16_t method = item.Method();
    if (method == kMethodDeflate64) Raise(TZANativeError::Deflate64Unsupported);

    DecodeSink sink{target, name, item.UncompressedSize()};
    const std::optional<DataRange> data = LocateData(item);
    bool ok = false;
    if (data && method == kMethodStored) ok = CopyStored(*data, sink);
    if (data && method == kMethodDeflate) {
        const std::optional<PlannedJobs> jobs = InflateJobsFor(index, *data, sink.expected);
        const Taken taken = jobs ? TakeInflated(*jobs, *data, sink) : Taken::Missing;
        if (taken == Taken::Cancelled) return false;
        ok = taken == Taken::Done;
        if (!ok) {
            // What the workers could not inflate, this thread inflates as one stream from the
            // start, so damaged data fails exactly as it would have without them.
            target.Seek(0);
            sink.written = 0;
            sink.crc = 0;
            ok = InflateData(*data, sink);
            // The workers may have written spans beyond what the stream could inflate.
            if (jobs && sink.written < sink.expected && !cancelled_) target.Truncate(sink.written);
        }
    }
    ok = ok && sink.written == sink.expected && static_cast<std::uint32_t>(sink.crc) == item.Crc();
    if (!ok && !cancelled_ && !ExtractCorruptedFiles) Raise(TZANativeError::CorruptData);
    return ok;
}

}  // namespace rw::archive
