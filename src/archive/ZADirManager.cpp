/*
 * Loads the central directory of a ZIP archive into the list Entries, lets callers find, add and
 * remove items there, and builds the bytes of a new directory. Loading starts from the end record
 * at the tail of the file, works out where the directory begins, parses its entries and then
 * adjusts their offsets for bytes in front of the archive. When the end record is absent or the
 * directory cannot be parsed, the list is put together from the local headers found by scanning
 * the file. A name index holds positions in Entries, so each change to the list must also be made
 * known to it. The reading steps share one file handle and move its position.
 */
#include "archive/ZADirManager.h"

#include <algorithm>
#include <cstring>

#include "archive/ByteOrder.h"
#include "archive/FileHandle.h"
#include "archive/FileSystem.h"
#include "archive/NameEncoding.h"
#include "archive/ZAException.h"

namespace rw::archive {
namespace {

// Covers the longest possible tail: a 22-byte end record followed by a comment of at most 65535
// bytes makes 65557.
constexpr std::size_t kEndSearchSpan = 65600;
constexpr std::size_t kLeadingSearchWindow = 10000;
constexpr std::size_t kRebuildWindow = 65535;
// During a rebuild, four matching bytes may be chance data; a longer name than this marks the hit
// as no real header.
constexpr std::size_t kMaxRebuildNameLength = 260;

// Reads sequentially from [position, end) of a file through a buffer; reading past end fails.
class BoundedReader {
  public:
    // Needs position <= end, because the space left is computed as an unsigned difference.
    BoundedReader(FileHandle& file, std::uint64_t position, std::uint64_t end)
        : file_(file), position_(position), end_(end) {}

    bool Read(void* out, std::size_t count) {
        // Counts what is still unread in the file plus what waits in the buffer. With 100 bytes
        // unread and 20 buffered, a request for 121 fails before anything is consumed. This check
        // also ensures that a refill below never asks for zero bytes.
        if (count > (end_ - position_) + (buffer_.size() - next_)) return false;
        auto* dst = static_cast<std::uint8_t*>(out);
        while (count > 0) {
            if (next_ == buffer_.size()) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(65536, end_ - position_));
                buffer_.resize(want);
                // Seeking at each refill keeps the reader independent of where the handle was left
                // by others.
                file_.Seek(position_);
                if (!file_.ReadExact(buffer_.data(), want)) return false;
                position_ += want;
                next_ = 0;
            }
            const std::size_t take = std::min(count, buffer_.size() - next_);
            std::memcpy(dst, buffer_.data() + next_, take);
            dst += take;
            next_ += take;
            count -= take;
        }
        return true;
    }

  private:
    FileHandle& file_;
    // File offset of the first byte not yet loaded into the buffer, so it runs ahead of what the
    // caller has consumed.
    std::uint64_t position_;
    std::uint64_t end_;
    std::vector<std::uint8_t> buffer_;
    std::size_t next_ = 0;
};

// Splits an extra block into its records, each a 2-byte tag, a 2-byte size and the data. Fewer
// than 4 bytes left at the end cannot form a record and are ignored.
std::vector<ExtraField> ParseExtra(const std::vector<std::uint8_t>& bytes) {
    std::vector<ExtraField> fields;
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        ExtraField field;
        field.tag = GetU16(&bytes[at]);
        std::size_t size = GetU16(&bytes[at + 2]);
        at += 4;
        size = std::min(size, bytes.size() - at);  // a size past the field is cut
        field.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        fields.push_back(std::move(field));
    }
    return fields;
}

// Takes the wide values from a Zip64 field. A value is present only if its counterpart in the
// fixed entry is all ones, and the values follow one another without labels, so the order of these
// tests is the format itself. If just the compressed size and the offset are all ones, they come
// from bytes 0 to 7 and 8 to 15.
void ApplyZip64Field(TDirItem& item, const std::vector<std::uint8_t>& data) {
    std::size_t at = 0;
    auto take64 = [&](std::uint64_t& value) {
        if (at + 8 <= data.size()) value = GetU64(&data[at]);
        // Advances even when the value was missing, so that in a field cut short a later value is
        // not read from the wrong place.
        at += 8;
    };
    if (GetU32(&item.fixed[central_entry::kUncompressedSize]) == kAllOnes32) take64(item.Size64);
    if (GetU32(&item.fixed[central_entry::kCompressedSize]) == kAllOnes32)
        take64(item.CompressedSize64);
    if (GetU32(&item.fixed[central_entry::kLocalHeaderOffset]) == kAllOnes32) take64(item.Offset64);
    if (item.DiskNumberField() == kAllOnes16 && at + 4 <= data.size())
        item.DiskNumber32 = GetU32(&data[at]);
    item.IsZip64 = true;
}

// Calls onHit(position) for every position from `from` on where the 4-byte signature
// starts, in file order and each position once, until onHit returns true. Reads the file
// in windows of the given size (at least 4); onHit may move the file position.
template <typename OnHit>
void ScanForSignature(FileHandle& file, std::uint64_t from, std::uint32_t signature,
                      std::size_t window, OnHit onHit) {
    const std::uint64_t size = file.Size();
    std::vector<std::uint8_t> bytes;
    // Written so that no sum can wrap: a damaged archive may name any 64-bit position.
    for (std::uint64_t pos = from; size >= 4 && pos <= size - 4;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(window, size - pos));
        // The window holds at least 4 bytes here, since the loop condition leaves at least that
        // many up to the end of the file.
        bytes.resize(want);
        // Needed for each window, because onHit may have moved the position during the previous
        // one.
        file.Seek(pos);
        if (!file.ReadExact(bytes.data(), want)) return;
        for (std::size_t i = 0; i + 4 <= want; ++i)
            if (GetU32(&bytes[i]) == signature && onHit(pos + i)) return;
        if (pos + want >= size) return;
        // With a window of 10000 at position 0, the starts 0 to 9996 are tested and the next
        // window begins at 9997, so no start is missed or reported twice.
        pos += want - 3;  // a signature across two windows starts in the next one
    }
}

}  // namespace

// Picks the name from the most explicit source to the least: a Unicode name field, the UTF-8 flag,
// the Unix host, and last the archive code page chosen with oemNames. Bytes that are not valid
// UTF-8 fall through to the last step even when the flag is set.
std::string DecodeItemName(const std::string& bytes, std::uint16_t flags, std::uint8_t host,
                           const std::vector<ExtraField>& extras, bool oemNames) {
    for (const ExtraField& field : extras) {
        // The 8 bytes are the signature and the count that precede the text. A field that fails
        // one of these checks is passed over, and a later one may still supply the name.
        if (field.tag != kUnicodeNameTag || field.data.size() < 8) continue;
        if (GetU32(field.data.data()) != kUnicodeNameSig) continue;
        const std::uint64_t count = GetU32(&field.data[4]);
        // The count is in 16-bit units, so 3 units need a field of at least 14 bytes. The 64-bit
        // count keeps the doubling from wrapping.
        if (count * 2 > field.data.size() - 8) continue;
        std::u16string units;
        for (std::uint64_t i = 0; i < count; ++i)
            units += static_cast<char16_t>(GetU16(&field.data[8 + 2 * i]));
        return Utf16ToUtf8(units);
    }
    if ((flags & kFlagUtf8Name) && IsValidUtf8(bytes)) return bytes;
    // Unix tools store the bytes of the file system's names, UTF-8 on today's systems,
    // often without the flag.
    if (host == kHostUnix && IsValidUtf8(bytes)) return bytes;
    return ArchiveBytesToName(bytes, oemNames);
}

// Looks for the end record from the back of the file and returns its position. On success it also
// stores the archive comment in Comment, which DirectoryBytes later writes out again.
std::optional<std::uint64_t> TZADirManager::FindEndRecord(FileHandle& file) {
    const std::uint64_t size = file.Size();
    const std::size_t span =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSearchSpan));
    std::vector<std::uint8_t> tail(span);
    file.Seek(size - span);
    if (!file.ReadExact(tail.data(), span)) return std::nullopt;
    for (std::size_t i = span; i-- > 0;) {
        if (i + 4 > span || GetU32(&tail[i]) != kEndRecordSig) continue;
        if (span - i < kEndRecordSize) continue;
        const std::size_t commentLength = GetU16(&tail[i + end_record::kCommentLength]);
        // The comment must reach exactly to the end of the file, which rules out most signatures
        // that merely occur in other data. In a 100-byte tail, a record at 68 leaves 32 bytes, so
        // its comment length must be 10.
        if (commentLength != span - i - kEndRecordSize) continue;
        Comment.assign(reinterpret_cast<const char*>(&tail[i + kEndRecordSize]), commentLength);
        return size - span + i;
    }
    return std::nullopt;
}

void TZADirManager::Read(FileHandle& file, bool oemNames) {
    try {
        ReadDirectory(file, oemNames);
    } catch (const EZAFileError&) {
        // What the file says made a read fail: to callers that is a damaged archive.
        Entries.clear();
        throw EZAException(TZANativeError::DamagedArchive);
    }
}

// Tries the regular directory first and turns to Rebuild when the numbers in it do not fit
// together. A Zip64 locator without its end record, and items that overlap, are reported as errors
// instead.
void TZADirManager::ReadDirectory(FileHandle& file, bool oemNames) {
    Entries.clear();
    index_.Invalidate();
    Rebuilt = false;
    const std::uint64_t fileSize = file.Size();
    const std::optional<std::uint64_t> endPos = FindEndRecord(file);
    if (!endPos) return Rebuild(file, oemNames);

    std::uint8_t end[kEndRecordSize];
    file.Seek(*endPos);
    file.ReadExact(end, sizeof end);
    std::uint64_t count = GetU16(&end[end_record::kTotalEntries]);
    std::uint64_t directorySize = GetU32(&end[end_record::kDirectorySize]);
    DirectoryOffset = GetU32(&end[end_record::kDirectoryOffset]);
    // The directory is taken to end here: at the end record, or at the Zip64 end record when there
    // is one.
    std::uint64_t reference = *endPos;
    bool zip64 = false;

    if (*endPos > kZip64LocatorSize) {
        std::uint8_t locator[kZip64LocatorSize];
        file.Seek(*endPos - kZip64LocatorSize);
        if (file.ReadExact(locator, sizeof locator) && GetU32(locator) == kZip64LocatorSig) {
            const std::uint64_t recordPos = GetU64(&locator[zip64_locator::kRecordOffset]);
            std::uint8_t record[kZip64EndRecordSize] = {};
            file.Seek(recordPos);
            if (recordPos > fileSize || !file.ReadExact(record, sizeof record) ||
                GetU32(record) != kZip64EndRecordSig)
                throw EZAException(TZANativeError::Zip64EndRecordMissing);
            const std::uint64_t locatorPos = *endPos - kZip64LocatorSize;
            if (locatorPos <= kZip64EndRecordSize)
                throw EZAException(TZANativeError::Zip64EndRecordMissing);
            zip64 = true;
            count = GetU64(&record[zip64_end_record::kTotalEntries]);
            directorySize = GetU64(&record[zip64_end_record::kDirectorySize]);
            DirectoryOffset = GetU64(&record[zip64_end_record::kDirectoryOffset]);
            // Counts back over the fixed-size Zip64 records. With the end record at 1000, the
            // 20-byte locator is at 980 and the 56-byte record at 924.
            reference = locatorPos - kZip64EndRecordSize;
        }
    }
    // All ones in the 16-bit count means the real number is in a Zip64 record, and none was found.
    if (!zip64 && count == kAllOnes16) return Rebuild(file, oemNames);
    if (directorySize > reference) return Rebuild(file, oemNames);
    // The start is derived from the end and the size, not from the stored offset, so it holds even
    // with data in front of the archive. A directory of 200 bytes ending at 1000 starts at 800,
    // whatever offset the record names.
    const std::uint64_t start = reference - directorySize;
    if (!ReadEntries(file, start, reference, count, oemNames)) return Rebuild(file, oemNames);
    DirectoryStart = start;
    if (GetU16(&end[end_record::kDiskNumber]) == 0) FindLeadingBytes(file, *endPos);
    // Has to come after FindLeadingBytes, which may still shift the item offsets compared here.
    if (ItemsOverlap(fileSize)) throw EZAException(TZANativeError::DamagedArchive);
}

bool TZADirManager::ItemsOverlap(std::uint64_t fileSize) const {
    // Each item with data owns its header, name and data; none may begin inside another.
    struct Range {
        std::uint64_t start;
        std::uint64_t end;
    };
    std::vector<Range> ranges;
    for (const TDirItem& item : Entries) {
        const std::uint64_t start = item.LocalHeaderOffset();
        const std::uint64_t compressed = item.CompressedSize();
        if (compressed == 0 || start >= fileSize) continue;
        // Capping the compressed size at the file size keeps the sum from wrapping when an entry
        // claims a huge value. The length of the local extra field is not included, so a range may
        // be shorter than the item but not longer on that account.
        const std::uint64_t length = kLocalHeaderSize +
                                     GetU16(&item.fixed[central_entry::kNameLength]) +
                                     std::min(compressed, fileSize);
        ranges.push_back({start, start + std::min(length, fileSize - start)});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    // After sorting, comparing neighbours is enough: if an item reaches into a later one, it also
    // reaches into the one directly after it. An item at 0 with a 5-byte name and 100 bytes of
    // data ends at 135, so a next start of 120 overlaps and 135 does not.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end) return true;
    return false;
}

// Parses count entries from [start, end). A false result may leave some entries in the list; the
// caller then goes to Rebuild, which clears them.
bool TZADirManager::ReadEntries(FileHandle& file, std::uint64_t start, std::uint64_t end,
                                std::uint64_t count, bool oemNames) {
    // Every entry takes at least 46 bytes, so the count cannot ask for more room than that.
    if (count > (end - start) / kCentralHeaderSize) return false;
    Entries.reserve(static_cast<std::size_t>(count));
    BoundedReader reader(file, start, end);
    try {
        for (std::uint64_t i = 0; i < count; ++i) {
            TDirItem item;
            if (!reader.Read(item.fixed.data(), kCentralHeaderSize)) return false;
            std::string name(GetU16(&item.fixed[central_entry::kNameLength]), '\0');
            std::vector<std::uint8_t> extra(GetU16(&item.fixed[central_entry::kExtraLength]));
            item.ItemComment.resize(GetU16(&item.fixed[central_entry::kCommentLength]));
            // The three variable parts follow the fixed part in this order, so each must be read
            // in full, even if empty, to reach the next entry.
            if (!reader.Read(name.data(), name.size()) ||
                !reader.Read(extra.data(), extra.size()) ||
                !reader.Read(item.ItemComment.data(), item.ItemComment.size()))
                return false;
            for (ExtraField& field : ParseExtra(extra)) {
                // The Zip64 values are folded into the item, so this field does not appear among
                // its ExtraFields.
                if (field.tag == kZip64Tag)
                    ApplyZip64Field(item, field.data);
                else
                    item.ExtraFields.push_back(std::move(field));
            }
            // Decoding waits until the extra fields are parsed, since one of them may carry the
            // name in Unicode.
            item.StoredName =
                DecodeItemName(name, item.Flags(), item.HostSystem(), item.ExtraFields, oemNames);
            Entries.push_back(std::move(item));
        }
    } catch (const EZAFileError&) {
        Entries.clear();
        return false;
    }
    return true;
}

// Measures the data in front of the archive, such as the program part of a self-extracting file,
// and moves offsets that were counted without it. If the first entry says 0 but its header is
// found at 500, an item at 200 moves to 700.
void TZADirManager::FindLeadingBytes(FileHandle& file, std::uint64_t endRecordPos) {
    LeadingBytes = 0;
    if (Entries.empty()) {
        // With no items there is no header to look for, so everything before the end record counts
        // as leading.
        LeadingBytes = endRecordPos;
        return;
    }
    const TDirItem& first = Entries.front();
    const std::uint64_t fileSize = file.Size();
    // The first item's header lies at 0, or where a header agrees with the first entry.
    auto isFirstHeader = [&](std::uint64_t hit) {
        if (hit == 0) return true;
        std::uint8_t header[kLocalHeaderSize];
        file.Seek(hit);
        return file.ReadExact(header, sizeof header) &&
               std::memcmp(&header[local_header::kVersionNeeded],
                           &first.fixed[central_entry::kVersionNeeded], 2) == 0 &&
               // method, time, date, CRC-32 and both sizes, in the same order in both records
               std::memcmp(&header[local_header::kMethod], &first.fixed[central_entry::kMethod],
                           local_header::kNameLength - local_header::kMethod) == 0 &&
               hit + kLocalHeaderSize + GetU16(&header[local_header::kNameLength]) <= fileSize;
    };
    ScanForSignature(file, first.LocalHeaderOffset(), kLocalHeaderSig, kLeadingSearchWindow,
                     [&](std::uint64_t hit) {
                         if (!isFirstHeader(hit)) return false;
                         LeadingBytes = hit;
                         return true;
                     });
    // The first item with data decides for the whole list. An offset already at or beyond
    // LeadingBytes shows that the offsets count from the start of the file, and nothing is moved.
    for (const TDirItem& item : Entries) {
        if (item.CompressedSize() == 0) continue;
        if (item.LocalHeaderOffset() < LeadingBytes) {
            for (TDirItem& entry : Entries)
                if ((entry.ExternalAttributes() & kAttrFolder) == 0)
                    entry.SetLocalHeaderOffset(entry.LocalHeaderOffset() + LeadingBytes);
        }
        break;
    }
}

namespace {

// Finds the first data descriptor signature at or after a position. Remembers the last
// search, so the many searches of one rebuild read each byte of the file about once.
class DescriptorFinder {
  public:
    explicit DescriptorFinder(FileHandle& file) : file_(file) {}

    std::optional<std::uint64_t> From(std::uint64_t start) {
        // The last answer still holds if the new start lies between the last start and the hit.
        // After a search from 100 that found 500, a start of 300 gives 500 at once, while 501
        // searches again. If nothing was found from 100, nothing can be found from any later
        // start.
        if (searched_ && start >= lastStart_ && (!lastFound_ || start <= *lastFound_))
            return lastFound_;
        searched_ = true;
        lastStart_ = start;
        lastFound_.reset();
        ScanForSignature(file_, start, kDataDescriptorSig, kRebuildWindow, [&](std::uint64_t hit) {
            lastFound_ = hit;
            return true;
        });
        return lastFound_;
    }

  private:
    FileHandle& file_;
    bool searched_ = false;
    std::uint64_t lastStart_ = 0;
    std::optional<std::uint64_t> lastFound_;
};

// An entry made from the local header at hit, or nullopt when the header is not plausible.
std::optional<TDirItem> EntryFromLocalHeader(FileHandle& file, std::uint64_t hit, bool oemNames,
                                             DescriptorFinder& descriptors) {
    const std::uint64_t fileSize = file.Size();
    std::uint8_t h[kLocalHeaderSize];
    file.Seek(hit);
    if (!file.ReadExact(h, sizeof h)) return std::nullopt;
    const std::uint16_t nameLength = GetU16(&h[local_header::kNameLength]);
    if (GetU32(&h[local_header::kCompressedSize]) >= fileSize || nameLength > kMaxRebuildNameLength)
        return std::nullopt;
    TDirItem item;
    SetU32(&item.fixed[central_entry::kSignature], kCentralHeaderSig);
    // version needed .. extra length: the same fields in the same order in both records
    std::memcpy(&item.fixed[central_entry::kVersionNeeded], &h[local_header::kVersionNeeded],
                kLocalHeaderSize - local_header::kVersionNeeded);
    item.SetVersionMadeBy(item.VersionNeeded());
    // The copy above brought in the local header's extra length, but no extra fields are taken
    // over, so the length must say none.
    SetU16(&item.fixed[central_entry::kExtraLength], 0);
    const bool descriptor = (item.Flags() & kFlagDataDescriptor) != 0;
    item.SetExternalAttributes(GetU32(&h[local_header::kUncompressedSize]) != 0 || descriptor
                                   ? kAttrArchive
                                   : kAttrFolder);
    item.SetLocalHeaderOffset(hit);
    std::string name(nameLength, '\0');
    // Relies on the file position still being right behind the header just read, so it must stay
    // ahead of the descriptor search, which moves the position.
    if (!file.ReadExact(name.data(), name.size())) name.clear();
    item.StoredName = DecodeItemName(name, item.Flags(), 0, {}, oemNames);
    // With this flag the header was written before the CRC and sizes were known, and they follow
    // the data. They are taken from the next descriptor signature after the header.
    if (descriptor) {
        const std::optional<std::uint64_t> at = descriptors.From(hit + 4);
        std::uint8_t d[12];
        // A full descriptor is 16 bytes: the 4-byte signature skipped below and the 12 bytes read
        // into d.
        if (at && fileSize - *at >= 16) {
            file.Seek(*at + 4);
            if (file.ReadExact(d, sizeof d)) {
                item.SetCrc(GetU32(&d[data_descriptor::kCrc]));
                SetU32(&item.fixed[central_entry::kCompressedSize],
                       GetU32(&d[data_descriptor::kCompressedSize]));
                SetU32(&item.fixed[central_entry::kUncompressedSize],
                       GetU32(&d[data_descriptor::kUncompressedSize]));
            }
        }
    }
    return item;
}

}  // namespace

// Builds Entries from local headers alone, in file order. If signatures with room for a header
// exist but none is plausible, the result is an empty list, not an exception.
void TZADirManager::Rebuild(FileHandle& file, bool oemNames) {
    Entries.clear();
    index_.Invalidate();
    Rebuilt = true;
    const std::uint64_t fileSize = file.Size();
    DescriptorFinder descriptors(file);
    bool anyHit = false;
    // Headers found inside the data of an item taken already (a stored archive, or items
    // made to share data) are that item's bytes, not items of their own.
    std::uint64_t takenUpTo = 0;
    ScanForSignature(file, 0, kLocalHeaderSig, kRebuildWindow, [&](std::uint64_t hit) {
        if (fileSize - hit < kLocalHeaderSize) return false;
        anyHit = true;
        if (hit < takenUpTo) return false;
        if (std::optional<TDirItem> item = EntryFromLocalHeader(file, hit, oemNames, descriptors)) {
            // For a header at 0 with a 5-byte name and 100 compressed bytes this gives 135, so a
            // signature found at 60 is treated as part of that item's data.
            const std::uint64_t dataEnd = hit + kLocalHeaderSize +
                                          GetU16(&item->fixed[central_entry::kNameLength]) +
                                          item->CompressedSize();
            if (item->CompressedSize() > 0) takenUpTo = dataEnd;
            Entries.push_back(std::move(*item));
        }
        // Returning false keeps the scan going to the end of the file, whether or not this hit
        // became an item.
        return false;
    });
    if (!anyHit) throw EZAException(TZANativeError::InvalidArchive);
    // No directory was found, so both positions are set to the end of the file, behind all items.
    DirectoryStart = fileSize;
    DirectoryOffset = fileSize;
}

// Returns the central entries followed by the end records, ready to be placed at file position
// start.
std::vector<std::uint8_t> TZADirManager::DirectoryBytes(std::uint64_t start, bool oemNames) {
    std::vector<std::uint8_t> out;
    for (TDirItem& item : Entries) {
        const std::vector<std::uint8_t> entry = CentralEntryBytes(item, oemNames);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    EndRecordValues values;
    values.entries = Entries.size();
    // Must be taken before the end records are appended, as it counts the entries only. Two
    // entries of 60 and 70 bytes give 130.
    values.directorySize = out.size();
    values.directoryOffset = start;
    const std::vector<std::uint8_t> end = DirectoryEndBytes(values, Comment);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

std::optional<std::size_t> TZADirManager::Find(const std::string& name) {
    // An item's identity follows the file system's: on a case-sensitive one "README" and
    // "readme" are two items.
    return index_.Find(
        name, Entries.size(),
        [this](std::size_t i) -> const std::string& { return Entries[i].StoredName; },
        kCaseSensitiveNames);
}

void TZADirManager::Append(TDirItem item) {
    if (Entries.size() == Entries.capacity()) {
        Entries.reserve(Entries.size() + reserveStep_);
        // The step doubles up to a limit: 8000 is followed by 10000, not 16000, which bounds the
        // spare room in a very large list.
        reserveStep_ = std::min<std::size_t>(reserveStep_ * 2, 10000);
    }
    Entries.push_back(std::move(item));
    // Comes after the push, since it passes the position and the name of the item now stored at
    // the back.
    index_.Added(Entries.size() - 1, Entries.back().StoredName, Entries.size());
}

// The index must be below Entries.size(). Items behind the removed one move down by one, which
// makes remembered positions wrong, so the name index is dropped.
void TZADirManager::Remove(std::size_t index) {
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(index));
    index_.Invalidate();
}

void TZADirManager::ReplaceAll(std::vector<TDirItem> entries) {
    Entries = std::move(entries);
    index_.Invalidate();
}

}  // namespace rw::archive
