/*
 * Converts directory items to and from the byte layout of a ZIP archive. Each TDirItem keeps its
 * central entry as raw bytes, and the accessors read and write fields in place, so those bytes are
 * the authority for what is written later. A size or offset too large for 32 bits leaves an
 * all-ones marker in the bytes and its real value in a 64-bit member; getters, setters and
 * CentralEntryBytes all rely on that pairing. CentralEntryBytes must run after the setters, since
 * it serializes the state they leave behind.
 */
#include "archive/ZipRecords.h"

#include "archive/ByteOrder.h"
#include "archive/FileSystem.h"
#include "archive/NameEncoding.h"

namespace rw::archive {

std::uint16_t TDirItem::VersionMadeBy() const {
    return GetU16(&fixed[central_entry::kVersionMadeBy]);
}
std::uint16_t TDirItem::VersionNeeded() const {
    return GetU16(&fixed[central_entry::kVersionNeeded]);
}
std::uint16_t TDirItem::Flags() const { return GetU16(&fixed[central_entry::kFlags]); }
std::uint16_t TDirItem::Method() const { return GetU16(&fixed[central_entry::kMethod]); }
std::uint16_t TDirItem::Time() const { return GetU16(&fixed[central_entry::kTime]); }
std::uint16_t TDirItem::Date() const { return GetU16(&fixed[central_entry::kDate]); }
std::uint32_t TDirItem::Crc() const { return GetU32(&fixed[central_entry::kCrc]); }
std::uint16_t TDirItem::DiskNumberField() const {
    return GetU16(&fixed[central_entry::kDiskNumber]);
}
std::uint32_t TDirItem::ExternalAttributes() const {
    return GetU32(&fixed[central_entry::kExternalAttributes]);
}

void TDirItem::SetVersionMadeBy(std::uint16_t v) {
    SetU16(&fixed[central_entry::kVersionMadeBy], v);
}
void TDirItem::SetVersionNeeded(std::uint16_t v) {
    SetU16(&fixed[central_entry::kVersionNeeded], v);
}
void TDirItem::SetFlags(std::uint16_t v) { SetU16(&fixed[central_entry::kFlags], v); }
void TDirItem::SetMethod(std::uint16_t v) { SetU16(&fixed[central_entry::kMethod], v); }
// The low half is the time and the high half the date, matching DosDateTime(): 0x5A216C00 stores
// time 0x6C00 and date 0x5A21.
void TDirItem::SetDosDateTime(std::uint32_t v) {
    SetU16(&fixed[central_entry::kTime], static_cast<std::uint16_t>(v));
    SetU16(&fixed[central_entry::kDate], static_cast<std::uint16_t>(v >> 16));
}
void TDirItem::SetCrc(std::uint32_t v) { SetU32(&fixed[central_entry::kCrc], v); }
void TDirItem::SetExternalAttributes(std::uint32_t v) {
    SetU32(&fixed[central_entry::kExternalAttributes], v);
}
// CentralEntryBytes replaces this value with the size of ItemComment, so it lasts only until the
// entry is serialized.
void TDirItem::SetCommentLength(std::uint16_t v) {
    SetU16(&fixed[central_entry::kCommentLength], v);
}

// The marker redirects to the 64-bit member, so code that fills the fixed bytes directly must fill
// CompressedSize64 too whenever the marker is present.
std::uint64_t TDirItem::CompressedSize() const {
    const std::uint32_t v = GetU32(&fixed[central_entry::kCompressedSize]);
    return v == kAllOnes32 ? CompressedSize64 : v;
}
std::uint64_t TDirItem::UncompressedSize() const {
    const std::uint32_t v = GetU32(&fixed[central_entry::kUncompressedSize]);
    return v == kAllOnes32 ? Size64 : v;
}
std::uint64_t TDirItem::LocalHeaderOffset() const {
    const std::uint32_t v = GetU32(&fixed[central_entry::kLocalHeaderOffset]);
    return v == kAllOnes32 ? Offset64 : v;
}

namespace {

// The test is >= because 0xFFFFFFFF itself is the marker: a value of exactly 4294967295 has to go
// into the wide member, while 4294967294 still fits in place. A narrow value leaves the wide
// member and IsZip64 as they were; the getters then ignore the old wide value because the marker
// is gone.
void SetWide(TDirItem& item, std::size_t at, std::uint64_t v, std::uint64_t& wide, bool force) {
    if (v >= kAllOnes32 || force) {
        SetU32(&item.fixed[at], kAllOnes32);
        wide = v;
        item.IsZip64 = true;
    } else {
        SetU32(&item.fixed[at], static_cast<std::uint32_t>(v));
    }
}

// Decides from the markers in the fixed bytes, not from IsZip64, so the field is written exactly
// when some fixed value refers to it.
bool NeedsZip64Field(const TDirItem& item) {
    return GetU32(&item.fixed[central_entry::kCompressedSize]) == kAllOnes32 ||
           GetU32(&item.fixed[central_entry::kUncompressedSize]) == kAllOnes32 ||
           GetU32(&item.fixed[central_entry::kLocalHeaderOffset]) == kAllOnes32 ||
           item.DiskNumberField() == kAllOnes16;
}

}  // namespace

void TDirItem::SetUncompressedSize(std::uint64_t v, bool force) {
    SetWide(*this, central_entry::kUncompressedSize, v, Size64, force);
}
void TDirItem::SetCompressedSize(std::uint64_t v, bool force) {
    SetWide(*this, central_entry::kCompressedSize, v, CompressedSize64, force);
}
void TDirItem::SetLocalHeaderOffset(std::uint64_t v, bool force) {
    SetWide(*this, central_entry::kLocalHeaderOffset, v, Offset64, force);
}

// Either sign is enough. The empty check must come first, because back() on an empty string is
// undefined.
bool TDirItem::IsFolder() const {
    return (ExternalAttributes() & kAttrFolder) != 0 ||
           (!StoredName.empty() && StoredName.back() == '/');
}

bool HeaderHoldsZip64(std::uint64_t sourceSize, TZip64Mode mode) {
    // From the marker value upwards the size cannot be held in 32 bits, whatever the mode.
    if (mode == zmAlways || sourceSize >= kAllOnes32) return true;
    // Data that does not compress grows by a few bytes a block (5 for each stored block of
    // 64 KiB, a few more where the workers' blocks join); this bounds that generously.
    const std::uint64_t mostGrowth = sourceSize / 8192 + 1024;
    // The sum cannot overflow, as sourceSize is below 4 GiB here. A source of 4294500000 bytes has
    // a growth bound of 524230 + 1024 = 525254, giving 4295025254, which is over the limit, so the
    // field is reserved. With 4294000000 the sum is 4294525193 and the header stays narrow.
    return mode == zmAuto && sourceSize + mostGrowth >= kAllOnes32;
}

// StoredName is already UTF-8, so a flagged item needs no conversion. Set the flag before calling
// this, or the name bytes and the flag will disagree.
std::string EncodedName(const TDirItem& item, bool oemNames) {
    if (item.Flags() & kFlagUtf8Name) return item.StoredName;
    return NameToArchiveBytes(item.StoredName, oemNames);
}

// The payload is the signature, a count and the UTF-16 units. The count is in units, not bytes or
// characters: "ab" gives 2 and a payload of 4 + 4 + 2 * 2 = 12 bytes, and a character outside the
// basic plane counts as 2.
ExtraField UnicodeNameField(const std::string& storedName) {
    const std::u16string units = Utf8ToUtf16(storedName);
    ExtraField field;
    field.tag = kUnicodeNameTag;
    PutU32(field.data, kUnicodeNameSig);
    PutU32(field.data, static_cast<std::uint32_t>(units.size()));
    for (char16_t unit : units) PutU16(field.data, static_cast<std::uint16_t>(unit));
    return field;
}

// Returns just the 30 fixed bytes; the name and extra field must follow with exactly the lengths
// given. CRC, sizes and method are parameters, so they can differ from the directory entry, for
// instance when the sizes are markers.
std::vector<std::uint8_t> LocalHeaderBytes(const TDirItem& item, std::uint32_t crc,
                                           std::uint32_t compressedSize,
                                           std::uint32_t uncompressedSize, std::uint16_t method,
                                           std::uint16_t nameLength, std::uint16_t extraLength) {
    std::vector<std::uint8_t> out;
    out.reserve(kLocalHeaderSize);
    PutU32(out, kLocalHeaderSig);
    PutU16(out, item.VersionNeeded());
    PutU16(out, item.Flags());
    PutU16(out, method);
    PutU16(out, item.Time());
    PutU16(out, item.Date());
    PutU32(out, crc);
    PutU32(out, compressedSize);
    PutU32(out, uncompressedSize);
    PutU16(out, nameLength);
    PutU16(out, extraLength);
    return out;
}

std::vector<std::uint8_t> CentralEntryBytes(TDirItem& item, bool oemNames) {
    const std::string name = EncodedName(item, oemNames);
    std::vector<std::uint8_t> extra;
    // Readers find these values by position, so the order is fixed and only those with a marker
    // may appear. If just the uncompressed size is wide, the field holds 8 bytes of data, 12 with
    // tag and size.
    if (NeedsZip64Field(item)) {
        std::vector<std::uint8_t> values;
        if (GetU32(&item.fixed[central_entry::kUncompressedSize]) == kAllOnes32)
            PutU64(values, item.Size64);
        if (GetU32(&item.fixed[central_entry::kCompressedSize]) == kAllOnes32)
            PutU64(values, item.CompressedSize64);
        if (GetU32(&item.fixed[central_entry::kLocalHeaderOffset]) == kAllOnes32)
            PutU64(values, item.Offset64);
        if (item.DiskNumberField() == kAllOnes16) PutU32(values, item.DiskNumber32);
        PutU16(extra, kZip64Tag);
        PutU16(extra, static_cast<std::uint16_t>(values.size()));
        extra.insert(extra.end(), values.begin(), values.end());
    }
    // ExtraFields must not contain a Zip64 field, or the entry would carry two.
    for (const ExtraField& field : item.ExtraFields) {
        PutU16(extra, field.tag);
        PutU16(extra, static_cast<std::uint16_t>(field.data.size()));
        extra.insert(extra.end(), field.data.begin(), field.data.end());
    }
    // The lengths must be in place before fixed is copied into the output, which is why item is
    // not const.
    SetU32(&item.fixed[central_entry::kSignature], kCentralHeaderSig);
    SetU16(&item.fixed[central_entry::kNameLength], static_cast<std::uint16_t>(name.size()));
    SetU16(&item.fixed[central_entry::kExtraLength], static_cast<std::uint16_t>(extra.size()));
    SetU16(&item.fixed[central_entry::kCommentLength],
           static_cast<std::uint16_t>(item.ItemComment.size()));

    std::vector<std::uint8_t> out(item.fixed.begin(), item.fixed.end());
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), item.ItemComment.begin(), item.ItemComment.end());
    return out;
}

std::vector<std::uint8_t> DirectoryEndBytes(const EndRecordValues& v, const std::string& comment) {
    std::vector<std::uint8_t> out;
    const std::uint64_t directoryEnd = v.directoryOffset + v.directorySize;
    // An offset or size that needs a marker also pushes the sum over the limit, so a marker in the
    // end record always has a Zip64 record behind it. The sum can also trigger this when both
    // parts still fit in 32 bits.
    if (directoryEnd >= kAllOnes32 || v.entries >= kAllOnes16) {
        PutU32(out, kZip64EndRecordSig);
        // The record's size field leaves out the signature and itself, 4 + 8 bytes, so it holds 56
        // - 12 = 44.
        PutU64(out, kZip64EndRecordSize - 12);
        PutU16(out, kVersionZip64);
        PutU16(out, kVersionZip64);
        PutU32(out, 0);
        PutU32(out, 0);
        PutU64(out, v.entries);
        PutU64(out, v.entries);
        PutU64(out, v.directorySize);
        PutU64(out, v.directoryOffset);
        PutU32(out, kZip64LocatorSig);
        PutU32(out, 0);
        // The Zip64 end record starts right where the directory ends, so these bytes must be
        // written directly after the directory.
        PutU64(out, directoryEnd);
        PutU32(out, 1);
    }
    // With 70000 entries this becomes 0xFFFF, and the true count stands in the Zip64 record.
    const auto entries16 =
        static_cast<std::uint16_t>(v.entries >= kAllOnes16 ? kAllOnes16 : v.entries);
    PutU32(out, kEndRecordSig);
    PutU16(out, v.diskNumber);
    PutU16(out, 0);
    PutU16(out, entries16);
    PutU16(out, entries16);
    PutU32(out, static_cast<std::uint32_t>(v.directorySize >= kAllOnes32 ? kAllOnes32
                                                                         : v.directorySize));
    PutU32(out, static_cast<std::uint32_t>(v.directoryOffset >= kAllOnes32 ? kAllOnes32
                                                                           : v.directoryOffset));
    PutU16(out, static_cast<std::uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

}  // namespace rw::archive
