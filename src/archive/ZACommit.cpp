// The commit of an update: rewrites the archive from the first changed entry on, keeping
// the bytes after that point in a tail file, and restores the archive exactly when the
// commit is cancelled, aborted or fails.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "archive/BlockMap.h"
#include "archive/ByteOrder.h"
#include "archive/DeflateCoders.h"
#include "archive/FileSystem.h"
#include "archive/ParallelDeflate.h"
#include "archive/ZABaseArchiver.h"

namespace rw::archive {
namespace {

// One MiB: the tail is copied out, and put back or copied on, in pieces of at most this size, so
// memory use does not grow with the archive.
constexpr std::size_t kCopyBlock = 1 << 20;
// PATH_MAX counts the terminating null, so the longest usable path is one byte shorter.
constexpr std::size_t kMaxSourcePath = PATH_MAX - 1;
// Below this a worker's open, read and hand-over cost more than compressing the item on the
// writing thread.
constexpr std::uint64_t kSmallestDeflateJob = 16384;
// Below this libdeflate's near-optimal level costs more to set up for each item than it saves:
// such items go through zlib.
constexpr std::size_t kSmallestWholeItem = 4096;

// The result is at once the most a source may hold to be compressed in one piece, the read size in
// CompressItem and the block size given to the workers. These must agree, as CompressItem turns
// away a worker's block shorter than its own. Levels 1 to 3 give 512 KiB, 7 and up 1.5 MiB, the
// rest 1 MiB.
std::size_t InputBlockFor(int compressionMode) {
    if (compressionMode >= 1 && compressionMode <= 3) return 0x80000;
    if (compressionMode >= 7) return 0x180000;
    return 0x100000;
}

// The fields written anew with an item's data: its Unicode name and its block map.
void DropRewrittenFields(TDirItem& item) {
    // WriteItemRecord adds both fields again each time it runs, so without this a replaced or
    // retried item would carry them twice.
    auto& fields = item.ExtraFields;
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [](const ExtraField& f) {
                                    return f.tag == kUnicodeNameTag || f.tag == kBlockMapTag;
                                }),
                 fields.end());
}

// Entries whose data is written anew; the others are copied as they lie in the archive.
bool RewritesData(const TDirItem& item) {
    // A rename, an attribute change or a comment change sets Modified too, but leaves the
    // compressed data as it is, so such an entry takes the copying path.
    return item.Modified && item.Operation != poRename && item.Operation != poChangeAttr &&
           item.Operation != poChangeComment;
}

// The local header of a new item: as it stands before its data is known (sizes and CRC still
// to come, the Zip64 field's room reserved), and once it is. Made after the item's versions
// and Zip64 state are set.
class NewItemHeader {
  public:
    NewItemHeader(const TDirItem& item, bool oemNames, bool unicodeNames, bool hasSource,
                  std::uint64_t sourceSize)
        : name_(EncodedName(item, oemNames)) {
        // The field is kept as finished bytes: tag, length of the data, then the data, which makes
        // it four bytes longer than the data alone.
        if (unicodeNames) {
            const ExtraField field = UnicodeNameField(item.StoredName);
            PutU16(unicodeField_, field.tag);
            PutU16(unicodeField_, static_cast<std::uint16_t>(field.data.size()));
            unicodeField_.insert(unicodeField_.end(), field.data.begin(), field.data.end());
        }
        // The length counts the Zip64 field even while its contents are unknown. Both forms of the
        // header are therefore equally long, and the final one can be written over the first
        // without moving the data behind it.
        extraLength_ = static_cast<std::uint16_t>((item.IsZip64 ? kZip64LocalFieldSize : 0) +
                                                  unicodeField_.size());
        uncompressed32_ = !hasSource     ? 0
                          : item.IsZip64 ? kAllOnes32
                                         : static_cast<std::uint32_t>(sourceSize);
    }

    // The CRC, method and sizes are read from the item at the time of the call, so the final form
    // is right only after FinishItemData has run. The Zip64 field goes in front of the Unicode
    // field, which ChangedBytes relies on when it cuts the end off.
    std::vector<std::uint8_t> Bytes(const TDirItem& item, bool final) const {
        const std::uint32_t compressed32 =
            final ? GetU32(&item.fixed[central_entry::kCompressedSize]) : 0;
        std::vector<std::uint8_t> header =
            LocalHeaderBytes(item, item.Crc(), compressed32, uncompressed32_, item.Method(),
                             static_cast<std::uint16_t>(name_.size()), extraLength_);
        header.insert(header.end(), name_.begin(), name_.end());
        if (item.IsZip64 && final) {
            PutU16(header, kZip64Tag);
            PutU16(header, static_cast<std::uint16_t>(kZip64LocalFieldSize - 4));
            // The ZIP format puts the uncompressed size first in this field.
            PutU64(header, item.UncompressedSize());
            PutU64(header, item.CompressedSize());
        } else if (item.IsZip64) {
            header.insert(header.end(), kZip64LocalFieldSize, 0);
        }
        header.insert(header.end(), unicodeField_.begin(), unicodeField_.end());
        return header;
    }

    // The final header without the Unicode field at its end, which the data does not change.
    std::vector<std::uint8_t> ChangedBytes(const TDirItem& item) const {
        std::vector<std::uint8_t> header = Bytes(item, true);
        header.resize(header.size() - unicodeField_.size());
        return header;
    }

  private:
    std::string name_;
    std::vector<std::uint8_t> unicodeField_;
    // Length of the extra fields in the local header only; the block map that CompressItem adds
    // later is not part of it.
    std::uint16_t extraLength_ = 0;
    std::uint32_t uncompressed32_ = 0;
};

}  // namespace

// Abort leaves the switch for the last return, so an action outside the three named values aborts
// as well.
TZABaseArchiver::ItemOutcome TZABaseArchiver::ToOutcome(TZAAction action) const {
    switch (action) {
        case fxaRetry:
            return ItemOutcome::Retry;
        case fxaIgnore:
            return ItemOutcome::Ignore;
        case fxaAbort:
            break;
    }
    return ItemOutcome::Abort;
}

// Runs the commit in a fixed order: count the work, find the first changed entry, announce the
// start, remember the old state, then rewrite. A rewrite that returns false is rolled back
// quietly, while one that throws is rolled back and the exception passed on to the caller.
void TZABaseArchiver::CommitUpdate() {
    updateDepth_ = 0;
    const TZAProcessOperation runOperation = StartCommitProgress();
    const std::size_t firstChanged = FirstChangedEntry();
    bool cancel = false;
    NotifyOverallProgress(0.0, runOperation, ppStart, cancel);
    // Nothing has been cut from the file yet, so putting the entries back is enough. RollBack
    // would be wrong here, since cutPosition_ and the tail have not been set for this commit.
    if (cancelled_) {
        dir_->ReplaceAll(dir_->SavedEntries);
        rolledBack_ = true;
        return;
    }
    // Must come before the rewrite: WriteDirectory overwrites the directory's position, and
    // CopyKeptItem needs the index by name.
    RememberSavedState();

    bool written = false;
    StartParallelDeflate(firstChanged);
    try {
        written = RewriteFrom(firstChanged);
    } catch (...) {
        parallel_.reset();
        RollBack();
        throw;
    }
    parallel_.reset();
    if (!written) {
        RollBack();
        return;
    }
    cancel = false;
    NotifyOverallProgress(100.0, runOperation, ppEnd, cancel);
    if (Options.FlushBuffers) stream_->Flush();
}

// The first modified entry gives the operation reported for the whole run. Deleted entries are no
// longer in the list, so a run without modified entries counts as a deletion. Only modified
// entries add to the totals, in line with filesDone_ in WriteEntriesFrom.
TZAProcessOperation TZABaseArchiver::StartCommitProgress() {
    filesDone_ = filesTotal_ = 0;
    bytesTotal_ = bytesDone_ = 0;
    cancelled_ = false;
    progressOn_ = true;
    TZAProcessOperation operation = poDelete;
    for (const TDirItem& item : dir_->Entries) {
        if (!item.Modified) continue;
        if (filesTotal_ == 0) operation = item.Operation;
        ++filesTotal_;
        bytesTotal_ += item.UncompressedSize();
    }
    return operation;
}

// Compares old and new lists position by position. With a, b, c saved and b deleted, the new list
// is a, c: the names differ at 1, so everything from b on is rewritten. With d appended to a, b,
// the result is 2, the saved count, which RewriteFrom takes as an append.
std::size_t TZABaseArchiver::FirstChangedEntry() const {
    const std::vector<TDirItem>& entries = dir_->Entries;
    const std::vector<TDirItem>& saved = dir_->SavedEntries;
    std::size_t first = 0;
    while (first < saved.size() && first < entries.size() &&
           saved[first].StoredName == entries[first].StoredName && !entries[first].Modified)
        ++first;
    return first;
}

// The map leads from a stored name to its position in SavedEntries, so a kept entry finds its old
// offset although deletions have shifted its index.
void TZABaseArchiver::RememberSavedState() {
    savedState_.DirectoryStart = dir_->DirectoryStart;
    savedState_.DirectoryOffset = dir_->DirectoryOffset;
    savedState_.LeadingBytes = dir_->LeadingBytes;
    savedByName_.clear();
    const std::vector<TDirItem>& saved = dir_->SavedEntries;
    for (std::size_t i = 0; i < saved.size(); ++i) savedByName_.emplace(saved[i].StoredName, i);
}

// Cuts the file at the first changed entry and writes the rest anew. This counts on entries lying
// in the file in directory order: data of an unchanged earlier entry must lie before the cut, and
// CopyKeptItemData refuses a later entry that does.
bool TZABaseArchiver::RewriteFrom(std::size_t firstChanged) {
    const std::vector<TDirItem>& saved = dir_->SavedEntries;
    if (firstChanged < saved.size()) {
        SaveTail(saved[firstChanged].LocalHeaderOffset());
    } else {
        // Appending: only the old directory is cut away; it is kept in memory so a roll back
        // puts back exactly the bytes that were there.
        SaveTail(saved.empty() ? dir_->LeadingBytes : dir_->DirectoryStart);
    }
    // The bytes behind the cut exist only in the tail file or in memory from here on, so SaveTail
    // has to come first.
    stream_->Truncate(cutPosition_);
    stream_->Seek(cutPosition_);
    // A cancel also ends the loop in WriteEntriesFrom, which then returns true; the flag must be
    // tested as well, or a directory would be written for a half-finished archive.
    if (!WriteEntriesFrom(firstChanged) || cancelled_) return false;
    WriteDirectory();
    // The tail may go only once the directory is written, since a failure in WriteDirectory still
    // needs it for the roll back.
    DropTail();
    return true;
}

// Handles one entry at a time, repeating it for as long as the answer to a failure is Retry. False
// means the run was aborted and the caller must roll back.
bool TZABaseArchiver::WriteEntriesFrom(std::size_t index) {
    std::vector<TDirItem>& entries = dir_->Entries;
    while (index < entries.size() && !cancelled_) {
        ItemOutcome outcome;
        do {
            outcome = RewritesData(entries[index]) ? WriteNewItem(index) : CopyKeptItem(index);
        } while (outcome == ItemOutcome::Retry);

        if (outcome == ItemOutcome::Abort) return false;
        if (outcome == ItemOutcome::Ignore) {
            TDirItem& item = entries[index];
            if (item.Operation == poAdd) {
                // The next entry slides into this position, so the index must not advance.
                dir_->Remove(index);
                continue;
            }
            // A replacement given up: the old data stays.
            if (item.Modified && item.Operation == poUpdate &&
                CopyKeptItem(index) != ItemOutcome::Done)
                return false;
        } else if (!cancelled_ && entries[index].Modified) {
            // Entries copied unchanged are not counted, as filesTotal_ leaves them out too.
            ++filesDone_;
        }
        ++index;
    }
    return true;
}

// Chooses where the cut bytes are kept. In an archive of 1000 bytes whose directory starts at 900,
// a cut at 900 puts 100 bytes into oldDirectory_, while a cut at 300 copies 700 bytes to a
// temporary file. Position 0 of that file stands for cutPosition_ in the archive, the shift that
// CopyKeptItemData undoes.
void TZABaseArchiver::SaveTail(std::uint64_t cutPosition) {
    cutPosition_ = cutPosition;
    DropTail();
    const std::uint64_t size = stream_->Size();
    if (cutPosition >= size) return;
    const bool keepsItems = cutPosition < dir_->DirectoryStart && !dir_->SavedEntries.empty();
    if (!keepsItems) {
        oldDirectory_.resize(static_cast<std::size_t>(size - cutPosition));
        stream_->Seek(cutPosition);
        if (!stream_->ReadExact(oldDirectory_.data(), oldDirectory_.size()))
            throw EZAFileError("Cannot read the archive's directory");
        return;
    }
    const std::string folder = TempDir.empty() ? TempFolder() : TempDir;
    tail_ = FileHandle::CreateUnique(folder, "FC", tailPath_);
    if (!tail_) Raise(TZANativeError::CannotCreateFile, {folder + "FC"});
    std::vector<std::uint8_t> buffer(kCopyBlock);
    stream_->Seek(cutPosition);
    for (std::uint64_t left = size - cutPosition; left > 0;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!stream_->ReadExact(buffer.data(), n)) throw EZAFileError("Cannot read the archive");
        if (tail_->Write(buffer.data(), n) != n) Raise(TZANativeError::WriteError);
        left -= n;
    }
}

// Closes the handle before removing the file. It may be called when there is no tail: an empty
// tailPath_ means there is no file to remove.
void TZABaseArchiver::DropTail() noexcept {
    tail_.reset();
    if (!tailPath_.empty()) RemoveFile(tailPath_);
    tailPath_.clear();
    oldDirectory_.clear();
}

// Puts the entries and the directory's position back, cuts off what the commit wrote and appends
// the saved bytes. It must not throw, because CommitUpdate calls it while handling another
// exception.
void TZABaseArchiver::RollBack() noexcept {
    rolledBack_ = true;
    try {
        dir_->ReplaceAll(dir_->SavedEntries);
        dir_->DirectoryStart = savedState_.DirectoryStart;
        dir_->DirectoryOffset = savedState_.DirectoryOffset;
        dir_->LeadingBytes = savedState_.LeadingBytes;
        stream_->Truncate(cutPosition_);
        stream_->Seek(cutPosition_);
        // The tail file runs to the old end of the archive and so includes the old directory; one
        // of the two sources is therefore enough.
        if (tail_) {
            std::vector<std::uint8_t> buffer(kCopyBlock);
            tail_->Seek(0);
            while (const std::size_t n = tail_->Read(buffer.data(), buffer.size()))
                stream_->Write(buffer.data(), n);
        } else {
            stream_->Write(oldDirectory_.data(), oldDirectory_.size());
        }
    } catch (...) {
        // Nothing more can be done for the file; the error that caused the roll back goes on.
    }
    DropTail();
}

// The new directory goes right behind the last entry written. A short write raises an error, which
// CommitUpdate answers with a roll back.
void TZABaseArchiver::WriteDirectory() {
    const std::uint64_t start = stream_->Size();
    stream_->Truncate(start);
    stream_->Seek(start);
    dir_->DirectoryStart = start;
    dir_->DirectoryOffset = start;
    const std::vector<std::uint8_t> bytes = dir_->DirectoryBytes(start, Options.OEMFileNames);
    if (stream_->Write(bytes.data(), bytes.size()) != bytes.size())
        Raise(TZANativeError::WriteError);
}

// Turns an EZAException into the outcome chosen by the failure handler; exceptions of other types
// pass through to CommitUpdate and end the commit. A cancelled item also returns Done, because the
// loop in WriteEntriesFrom tests cancelled_ itself.
TZABaseArchiver::ItemOutcome TZABaseArchiver::WriteNewItem(std::size_t index) {
    UpdateMethodCode();
    TDirItem& item = dir_->Entries[index];
    const std::string eventName = item.Operation == poUpdate ? item.StoredName : item.SourcePath;
    bool cancel = false;
    NotifyFileProgress(eventName, 0.0, item.Operation, ppStart, cancel);
    if (cancelled_) return ItemOutcome::Done;

    try {
        std::optional<FileHandle> source = OpenSource(item);
        if (WriteItemRecord(item, source)) {
            // For a large item the last write was the header at its start, so the position has to
            // return to the end.
            stream_->Seek(stream_->Size());
            cancel = false;
            NotifyFileProgress(eventName, 100.0, item.Operation, ppEnd, cancel);
        }
        return ItemOutcome::Done;
    } catch (const EZAException& error) {
        stream_->Seek(stream_->Size());
        return ToOutcome(NotifyProcessFileFailure(eventName, item.Operation, error));
    }
}

// An empty result means a folder, which has no data; a file that cannot be opened raises an error
// instead, so the two are not confused.
std::optional<FileHandle> TZABaseArchiver::OpenSource(const TDirItem& item) const {
    if ((item.ExternalAttributes() & kAttrFolder) != 0) return std::nullopt;
    if (item.SourcePath.size() > kMaxSourcePath)
        Raise(TZANativeError::NameTooLong, {item.SourcePath});
    std::optional<FileHandle> source = FileHandle::Open(item.SourcePath, FileAccess::Read, false);
    if (!source) Raise(TZANativeError::CannotOpenSource, {item.SourcePath});
    return source;
}

// Settles the offset, the Zip64 state and the versions, in that order, as the versions depend on
// IsZip64. All are set anew at each call because a retry may find another source size. The
// returned offset is where WriteItemRecord later rewrites the header.
std::uint64_t TZABaseArchiver::PlaceNewItem(TDirItem& item, std::uint64_t sourceSize) {
    const bool force64 = zip64Mode_ == zmAlways;
    const std::uint64_t offset = stream_->Size();
    stream_->Seek(offset);
    item.IsZip64 = false;
    item.SetLocalHeaderOffset(offset, force64);
    if (HeaderHoldsZip64(sourceSize, zip64Mode_)) item.IsZip64 = true;
    const std::uint16_t version = item.IsZip64           ? kVersionZip64
                                  : Options.OEMFileNames ? kVersionOemNames
                                                         : kVersionAnsiNames;
    item.SetVersionNeeded(version);
    item.SetVersionMadeBy(UnixVersionMadeBy(version));
    if (item.IsZip64 && zip64Mode_ == zmDisabled) Raise(TZANativeError::Zip64NeededForHeader);
    return offset;
}

// Takes one of three ways: a folder is a header alone, a source of at most one block is built in
// memory and written at once, and a larger one gets a provisional header, its data, and then the
// final header over the first. At level 6 a source of exactly 1 MiB still fits the second way; one
// byte more takes the third.
bool TZABaseArchiver::WriteItemRecord(TDirItem& item, std::optional<FileHandle>& source) {
    const std::uint64_t sourceSize = source ? source->Size() : 0;
    const std::uint64_t offset = PlaceNewItem(item, sourceSize);
    const NewItemHeader header(item, Options.OEMFileNames, unicodeFilenames_, source.has_value(),
                               sourceSize);
    DropRewrittenFields(item);
    if (unicodeFilenames_) item.ExtraFields.push_back(UnicodeNameField(item.StoredName));

    if (!source) {
        const bool force64 = zip64Mode_ == zmAlways;
        item.SetUncompressedSize(0, force64);
        item.SetCompressedSize(0, force64);
        const std::vector<std::uint8_t> bytes = header.Bytes(item, false);
        return WriteOut(*stream_, bytes.data(), bytes.size(), FileName);
    }
    if (sourceSize <= InputBlockFor(item.ItemCompressionMode)) {
        // One block: header and data go out together, the header already final.
        std::vector<std::uint8_t> data;
        // Must run before the header is made, as it sets the sizes, the CRC and, for an empty
        // file, the stored method. If it fails, nothing of the item has reached the archive.
        if (!CompressWhole(item, *source, sourceSize, data)) return false;
        std::vector<std::uint8_t> record = header.Bytes(item, true);
        record.insert(record.end(), data.begin(), data.end());
        return WriteOut(*stream_, record.data(), record.size(), FileName);
    }
    const std::vector<std::uint8_t> start = header.Bytes(item, false);
    if (!WriteOut(*stream_, start.data(), start.size(), FileName)) return false;
    if (!CompressItem(item, *source, sourceSize)) return false;
    const std::vector<std::uint8_t> final = header.ChangedBytes(item);
    stream_->Seek(offset);
    return WriteOut(*stream_, final.data(), final.size(), FileName);
}

// Lists the items worth handing to workers, in entry order, which DeflateJobFor depends on.
// Folders, stored items and those below 16384 bytes are left to the writing thread. Without jobs
// parallel_ stays null and each item is compressed there.
void TZABaseArchiver::StartParallelDeflate(std::size_t firstChanged) {
    std::vector<DeflateJob> jobs;
    for (std::size_t i = firstChanged; i < dir_->Entries.size(); ++i) {
        const TDirItem& item = dir_->Entries[i];
        if (!RewritesData(item) || (item.ExternalAttributes() & kAttrFolder) != 0) continue;
        if (item.Method() != kMethodDeflate || item.ItemCompressionMode <= 0) continue;
        if (item.UncompressedSize() < kSmallestDeflateJob) continue;
        jobs.push_back({item.SourcePath, item.UncompressedSize(), item.ItemCompressionMode,
                        InputBlockFor(item.ItemCompressionMode)});
    }
    nextDeflateJob_ = 0;
    if (!jobs.empty())
        parallel_ = std::make_unique<ParallelDeflate>(std::move(jobs), DeflateWorkers());
}

// Searches forward from the last job used and moves on only at a match, so an item without a job
// does not cost later items theirs. A used job is passed over for good, so a retry does not take
// the same one again.
std::optional<std::size_t> TZABaseArchiver::DeflateJobFor(const TDirItem& item,
                                                          std::uint64_t size) {
    if (!parallel_) return std::nullopt;
    // Jobs follow the entries in order; entries given up only make the writer skip ahead.
    for (std::size_t job = nextDeflateJob_; job < parallel_->JobCount(); ++job) {
        const DeflateJob& candidate = parallel_->Job(job);
        if (candidate.path != item.SourcePath) continue;
        nextDeflateJob_ = job + 1;
        // A source that changed since it was found is compressed here, as it is now.
        if (candidate.size != size || candidate.level != item.ItemCompressionMode)
            return std::nullopt;
        return job;
    }
    return std::nullopt;
}

// The size must not be zero, since it is a divisor; both callers see to that. With 400 bytes in
// total, 100 done by earlier items and 50 of this item's 200, it reports 25 percent for the item
// and 37.5 overall. False means cancelled.
bool TZABaseArchiver::ReportItemProgress(const TDirItem& item, std::uint64_t done,
                                         std::uint64_t size) {
    if (!progressOn_) return true;
    bool cancel = false;
    NotifyFileProgress(item.SourcePath, double(done) / double(size) * 100.0, item.Operation,
                       ppProcess, cancel);
    if (cancelled_) return false;
    const double overall =
        bytesTotal_ == 0 ? 50.0 : double(bytesDone_ + done) / double(bytesTotal_) * 100.0;
    NotifyOverallProgress(overall, item.Operation, ppProcess, cancel);
    return !cancelled_;
}

// Resets the existing compressor when the level is the same instead of building a new one. The
// reference is valid until a call with another level replaces the object.
Deflater& TZABaseArchiver::FreshDeflater(int level) {
    if (deflater_ && deflater_->Level() == level)
        deflater_->Reset();
    else
        deflater_ = std::make_unique<Deflater>(level);
    return *deflater_;
}

void TZABaseArchiver::FinishItemData(TDirItem& item, std::uint64_t size, std::uint32_t crc,
                                     std::uint64_t compressedSize) {
    // An item whose header holds the Zip64 field keeps both sizes there, as the header says.
    const bool force64 = zip64Mode_ == zmAlways || (zip64Mode_ == zmAuto && item.IsZip64);
    bytesDone_ += size;
    item.SetCrc(crc);
    item.SetCompressedSize(compressedSize, force64);
    item.SetUncompressedSize(size, force64);
    // PlaceNewItem has already refused items known to need Zip64 while it is disabled; this
    // catches one for which only the final sizes call for it.
    if (item.IsZip64 && zip64Mode_ == zmDisabled)
        Raise(TZANativeError::Zip64NeededForSize, {item.SourcePath});
    // An empty file has no compressed data at all, so its method must not say deflate.
    if (size == 0) item.SetMethod(kMethodStored);
}

// Prefers a worker's result and otherwise reads the source and compresses it here. Either way the
// CRC and both sizes end up in the item through FinishItemData, and the bytes go back in data
// rather than to the archive.
bool TZABaseArchiver::CompressWhole(TDirItem& item, FileHandle& source, std::uint64_t size,
                                    std::vector<std::uint8_t>& data) {
    const bool deflate = item.Method() == kMethodDeflate && size > 0;
    if (size > 0 && !ReportItemProgress(item, 0, size)) return false;
    const auto n = static_cast<std::size_t>(size);
    // The item's full size is added although it failed, so that overall progress still moves past
    // it.
    const auto sourceChanged = [&] {
        bytesDone_ += size;
        Raise(TZANativeError::SourceSizeChanged, {std::to_string(size), "0"});
    };
    std::optional<DeflatedBlock> ahead;
    // Nothing from the worker when it could not read the source: compressed here instead.
    if (const std::optional<std::size_t> job = deflate ? DeflateJobFor(item, size) : std::nullopt)
        ahead = parallel_->Take(*job, 0);
    if (ahead && ahead->inputSize != n) sourceChanged();
    if (ahead) {
        data = std::move(ahead->data);
        FinishItemData(item, size, ahead->crc, data.size());
        return true;
    }
    std::vector<std::uint8_t> input(n);
    source.Seek(0);
    // A short read means the file has shrunk since its size was taken.
    if (source.Read(input.data(), n) < n) sourceChanged();
    const std::uint32_t crc = libdeflate_crc32(0, input.data(), n);
    if (!deflate) {
        data = std::move(input);  // stored as it is
    } else if (n >= kSmallestWholeItem && item.ItemCompressionMode >= 9) {
        // A small item that no worker took: whole, like the workers' items.
        if (!wholeDeflater_)
            wholeDeflater_ = std::make_unique<WholeDeflater>(item.ItemCompressionMode);
        if (!wholeDeflater_->Run(input.data(), n, data))
            throw EZAFileError("Compression error: deflate failed");
    } else {
        FreshDeflater(item.ItemCompressionMode).Block(input.data(), n, true, data);
    }
    FinishItemData(item, size, crc, data.size());
    return true;
}

// Writes the data block by block, from a worker or from its own compressor. Leaving the loop early
// leaves readCount below size, and the code behind the loop then tells a cancel, which returns
// false, from a changed source, which raises an error.
bool TZABaseArchiver::CompressItem(TDirItem& item, FileHandle& source, std::uint64_t size) {
    const bool deflate = item.Method() == kMethodDeflate && size > 0;
    std::optional<std::size_t> job = deflate ? DeflateJobFor(item, size) : std::nullopt;
    Deflater* deflater = nullptr;
    const std::size_t block = static_cast<std::size_t>(
        std::min<std::uint64_t>(InputBlockFor(item.ItemCompressionMode), size));
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> compressed;
    std::uint64_t readCount = 0;
    std::uint64_t writtenCount = 0;
    uLong crc = 0;
    source.Seek(0);

    std::size_t nextTask = 0;
    std::uint64_t covered = 0;  // input that output already written stands for
    BlockMapBuilder blockMap;
    while (readCount < size) {
        if (!ReportItemProgress(item, readCount, size)) break;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block, size - readCount));
        // At level 6 a source of 2.5 MiB is walked in steps of 1, 1 and 0.5 MiB. If the first
        // result already stands for all 2.5, covered is 2.5 MiB and the next two rounds only
        // report progress.
        if (readCount + n <= covered) {
            // Compressed whole by a worker and written with the first block.
            readCount += n;
            continue;
        }
        const bool last = readCount + n >= size;
        const std::uint8_t* output = nullptr;
        std::size_t outputSize = 0;
        std::optional<DeflatedBlock> ahead;
        if (job) {
            ahead = parallel_->Take(*job, nextTask++);
            // Falling back is possible only at the first block. Later, the worker's output is
            // already in the archive and the source here has not been read, so its position would
            // not match.
            if (!ahead && readCount == 0) {
                job.reset();  // no worker could read it: compressed here instead
            } else if (!ahead || ahead->inputSize < n || readCount + ahead->inputSize > size) {
                break;  // the source changed under the worker
            }
        }
        if (ahead) {
            // Joins the CRC of the input so far with that of the next piece, using the piece's
            // input length, so the data need not be read again.
            crc = crc32_combine(crc, ahead->crc, static_cast<z_off_t>(ahead->inputSize));
            covered = readCount + ahead->inputSize;
            output = ahead->data.data();
            outputSize = ahead->data.size();
        } else {
            input.resize(block);
            if (source.Read(input.data(), n) < n) break;
            crc = libdeflate_crc32(static_cast<std::uint32_t>(crc), input.data(), n);
            covered = readCount + n;
            // Stored data is written straight from the input buffer.
            output = input.data();
            outputSize = n;
            if (deflate) {
                if (!deflater) deflater = &FreshDeflater(item.ItemCompressionMode);
                deflater->Block(input.data(), n, last, compressed);
                output = compressed.data();
                outputSize = compressed.size();
            }
        }
        if (!WriteOut(*stream_, output, outputSize, FileName)) break;
        // The writer's own stream starts anew only at its first block.
        blockMap.Add(outputSize, covered - readCount, ahead ? ahead->startsAnew : readCount == 0);
        readCount += n;
        writtenCount += outputSize;
    }
    if (readCount == size) {
        FinishItemData(item, size, static_cast<std::uint32_t>(crc), writtenCount);
        // Added after the local header's extra length was fixed, so the field stays with the entry
        // and does not appear in the local header.
        if (std::optional<ExtraField> field = deflate ? blockMap.Field() : std::nullopt)
            item.ExtraFields.push_back(std::move(*field));
        return true;
    }
    bytesDone_ += size;
    if (cancelled_) return false;
    Raise(TZANativeError::SourceSizeChanged, {std::to_string(size), std::to_string(readCount)});
}

// Looks the entry up among the saved ones by name and copies its old record from the tail file.
// Without a tail there is nothing to copy from, which counts as a failure of this item.
TZABaseArchiver::ItemOutcome TZABaseArchiver::CopyKeptItem(std::size_t index) {
    TDirItem& item = dir_->Entries[index];
    try {
        const auto found = savedByName_.find(item.StoredName);
        if (found == savedByName_.end() || !tail_) Raise(TZANativeError::KeptItemMissing);
        const TDirItem& saved = dir_->SavedEntries[found->second];
        // The entry was already filled in for the replacement, and its size, CRC and method would
        // not describe the old bytes, so the whole saved entry comes back.
        if (item.Operation == poUpdate) item = saved;
        CopyKeptItemData(item, saved);
        return ItemOutcome::Done;
    } catch (const EZAException& error) {
        return ToOutcome(NotifyProcessFileFailure(item.StoredName, item.Operation, error));
    }
}

// Copies the record as raw bytes, from local header to data descriptor, without decompressing. A
// header found at 7200 in an archive cut at 5000 lies at 2200 in the tail file.
void TZABaseArchiver::CopyKeptItemData(TDirItem& item, const TDirItem& saved) {
    const std::uint64_t tailSize = tail_->Size();
    const std::uint64_t from = saved.LocalHeaderOffset() - cutPosition_;
    std::uint8_t header[kLocalHeaderSize];
    tail_->Seek(from);
    if (saved.LocalHeaderOffset() < cutPosition_ || !tail_->ReadExact(header, sizeof header) ||
        GetU32(header) != kLocalHeaderSig)
        Raise(TZANativeError::CorruptData);
    // The local header's own name and extra lengths: other tools often write a different
    // extra field there than in the directory.
    std::uint64_t length = kLocalHeaderSize + GetU16(&header[local_header::kNameLength]) +
                           GetU16(&header[local_header::kExtraLength]) + saved.CompressedSize();
    if (saved.Flags() & kFlagDataDescriptor) {
        const std::uint64_t descriptorAt = from + length;
        std::uint8_t signature[4] = {};
        tail_->Seek(descriptorAt);
        // The ZIP format lets a descriptor come with or without its signature, so the four bytes
        // are counted only if found. If they cannot be read, the descriptor counts as unsigned and
        // the length check decides.
        const bool signed_ =
            tail_->ReadExact(signature, 4) && GetU32(signature) == kDataDescriptorSig;
        length += (signed_ ? 4 : 0) +
                  (saved.IsZip64 ? data_descriptor::kZip64Size : data_descriptor::kSize);
    }
    // Checked before the first byte is written, so a record that claims more than the tail holds
    // leaves no partial copy.
    if (from + length > tailSize) Raise(TZANativeError::CorruptData);

    const std::uint64_t newOffset = stream_->Size();
    stream_->Seek(newOffset);
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, length)));
    tail_->Seek(from);
    for (std::uint64_t left = length; left > 0 && !cancelled_;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!tail_->ReadExact(buffer.data(), n)) Raise(TZANativeError::CorruptData);
        if (!WriteOut(*stream_, buffer.data(), n, FileName)) return;
        left -= n;
    }
    // Only the offset changes, as the record's bytes are the same. After a cancel the copy may be
    // incomplete, but RewriteFrom then returns false and the entries are replaced by the saved
    // ones.
    item.SetLocalHeaderOffset(newOffset);
}

}  // namespace rw::archive
