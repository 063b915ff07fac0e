#pragma once
// The archive's on-disk records: signatures, the directory entry kept in memory (TDirItem)
// and the byte forms of the local header, the central entry, the Unicode-name field and the
// end records. Pure data; nothing here touches a file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ZATypes.h"

namespace rw::archive {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034B50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014B50;
inline constexpr std::uint32_t kEndRecordSig = 0x06054B50;
inline constexpr std::uint32_t kZip64EndRecordSig = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064B50;
inline constexpr std::uint32_t kDataDescriptorSig = 0x08074B50;
inline constexpr std::uint16_t kZip64Tag = 0x0001;
inline constexpr std::uint16_t kUnicodeNameTag = 0x554E;
inline constexpr std::uint32_t kUnicodeNameSig = 0x5843554E;  // "NUCX"
inline constexpr std::uint32_t kAllOnes32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kAllOnes16 = 0xFFFF;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kZip64EndRecordSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint16_t kFlagFolderItem = 0x0002;  // what the writer sets for a folder
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::size_t kZip64LocalFieldSize = 20;  // tag, size, two 8-byte sizes

// Compression methods.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodDeflate64 = 9;

// Versions needed to extract (and made by): 2.0 with OEM names (host 0), 2.0 with ANSI names
// (host 11), 4.5 for Zip64.
inline constexpr std::uint16_t kVersionOemNames = 20;
inline constexpr std::uint16_t kVersionAnsiNames = 0x0B14;
inline constexpr std::uint16_t kVersionZip64 = 45;

// Field offsets of the local file header.
namespace local_header {
inline constexpr std::size_t kVersionNeeded = 4;
inline constexpr std::size_t kFlags = 6;
inline constexpr std::size_t kMethod = 8;
inline constexpr std::size_t kCrc = 14;
inline constexpr std::size_t kCompressedSize = 18;
inline constexpr std::size_t kUncompressedSize = 22;
inline constexpr std::size_t kNameLength = 26;
inline constexpr std::size_t kExtraLength = 28;
}  // namespace local_header

// Field offsets of the central directory entry (TDirItem::fixed).
namespace central_entry {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kVersionMadeBy = 4;
inline constexpr std::size_t kVersionNeeded = 6;
inline constexpr std::size_t kFlags = 8;
inline constexpr std::size_t kMethod = 10;
inline constexpr std::size_t kTime = 12;
inline constexpr std::size_t kDate = 14;
inline constexpr std::size_t kCrc = 16;
inline constexpr std::size_t kCompressedSize = 20;
inline constexpr std::size_t kUncompressedSize = 24;
inline constexpr std::size_t kNameLength = 28;
inline constexpr std::size_t kExtraLength = 30;
inline constexpr std::size_t kCommentLength = 32;
inline constexpr std::size_t kDiskNumber = 34;
inline constexpr std::size_t kExternalAttributes = 38;
inline constexpr std::size_t kLocalHeaderOffset = 42;
}  // namespace central_entry

// Field offsets of the end of central directory record.
namespace end_record {
inline constexpr std::size_t kDiskNumber = 4;
inline constexpr std::size_t kTotalEntries = 10;
inline constexpr std::size_t kDirectorySize = 12;
inline constexpr std::size_t kDirectoryOffset = 16;
inline constexpr std::size_t kCommentLength = 20;
}  // namespace end_record

// Field offsets of the Zip64 end locator and the Zip64 end record.
namespace zip64_locator {
inline constexpr std::size_t kRecordOffset = 8;
}  // namespace zip64_locator
namespace zip64_end_record {
inline constexpr std::size_t kTotalEntries = 32;
inline constexpr std::size_t kDirectorySize = 40;
inline constexpr std::size_t kDirectoryOffset = 48;
}  // namespace zip64_end_record

// Data descriptor after the signature: CRC-32, compressed size, uncompressed size.
namespace data_descriptor {
inline constexpr std::size_t kCrc = 0;
inline constexpr std::size_t kCompressedSize = 4;
inline constexpr std::size_t kUncompressedSize = 8;
inline constexpr std::size_t kSize = 12;       // without the optional signature
inline constexpr std::size_t kZip64Size = 20;  // with 8-byte sizes
}  // namespace data_descriptor

// Version made by for items this engine writes: the needed version, made on Unix, so readers
// apply the mode stored in the upper half of the external attributes.
inline std::uint16_t UnixVersionMadeBy(std::uint16_t versionNeeded) {
    return static_cast<std::uint16_t>((kHostUnix << 8) | (versionNeeded & 0xFF));
}

struct ExtraField {
    std::uint16_t tag = 0;
    std::vector<std::uint8_t> data;
};

// One archive item as the directory holds it. The 46 fixed bytes are kept as they are
// written; the accessors below read and write their fields.
struct TDirItem {
    std::array<std::uint8_t, kCentralHeaderSize> fixed{};
    std::string StoredName;               // UTF-8, "/" separators, trailing "/" for folders
    std::string ItemComment;              // raw bytes
    std::vector<ExtraField> ExtraFields;  // every field but the Zip64 one, in file order
    bool IsZip64 = false;
    std::uint64_t Size64 = 0;
    std::uint64_t CompressedSize64 = 0;
    std::uint64_t Offset64 = 0;
    std::uint32_t DiskNumber32 = 0;
    bool Modified = false;
    bool Selected = false;
    std::string SourcePath;
    int ItemCompressionMode = 0;
    TZAProcessOperation Operation = poAdd;

    std::uint16_t VersionMadeBy() const;
    std::uint16_t VersionNeeded() const;
    std::uint16_t Flags() const;
    std::uint16_t Method() const;
    std::uint16_t Time() const;
    std::uint16_t Date() const;
    std::uint32_t DosDateTime() const { return (std::uint32_t(Date()) << 16) | Time(); }
    std::uint32_t Crc() const;
    std::uint32_t ExternalAttributes() const;
    std::uint16_t DiskNumberField() const;

    void SetVersionMadeBy(std::uint16_t v);
    void SetVersionNeeded(std::uint16_t v);
    void SetFlags(std::uint16_t v);
    void SetMethod(std::uint16_t v);
    void SetDosDateTime(std::uint32_t v);
    void SetCrc(std::uint32_t v);
    void SetExternalAttributes(std::uint32_t v);
    void SetCommentLength(std::uint16_t v);

    // Values with the Zip64 fields taken into account.
    std::uint64_t UncompressedSize() const;
    std::uint64_t CompressedSize() const;
    std::uint64_t LocalHeaderOffset() const;
    // Setters that move a value into the Zip64 field when 32 bits cannot hold it (or always,
    // with forceZip64).
    void SetUncompressedSize(std::uint64_t v, bool forceZip64 = false);
    void SetCompressedSize(std::uint64_t v, bool forceZip64 = false);
    void SetLocalHeaderOffset(std::uint64_t v, bool forceZip64 = false);

    bool IsFolder() const;  // folder attribute or trailing "/"
    std::uint8_t HostSystem() const { return static_cast<std::uint8_t>(VersionMadeBy() >> 8); }
};

// Whether a new item's local header, written before its data, holds the Zip64 field: always
// with zmAlways; for a source of 4 GiB and more (zmDisabled then refuses the item); and with
// zmAuto also for a source so close to 4 GiB that deflate's framing could carry the compressed
// size over the limit, since the header cannot grow once the data follows it.
bool HeaderHoldsZip64(std::uint64_t sourceSize, TZip64Mode mode);

// Name bytes as a record stores them: UTF-8 for an item flagged with bit 11, else the ANSI or
// OEM form.
std::string EncodedName(const TDirItem& item, bool oemNames);

// The Unicode-name extra field for a stored name.
ExtraField UnicodeNameField(const std::string& storedName);

// Byte forms of the records.
std::vector<std::uint8_t> LocalHeaderBytes(const TDirItem& item, std::uint32_t crc,
                                           std::uint32_t compressedSize,
                                           std::uint32_t uncompressedSize, std::uint16_t method,
                                           std::uint16_t nameLength, std::uint16_t extraLength);
// The central entry; recomputes name length and extra length into item.fixed.
std::vector<std::uint8_t> CentralEntryBytes(TDirItem& item, bool oemNames);

struct EndRecordValues {
    std::uint64_t entries = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    std::uint16_t diskNumber = 0;
};
// Zip64 end record and locator (when needed) followed by the end record and its comment.
std::vector<std::uint8_t> DirectoryEndBytes(const EndRecordValues& values,
                                            const std::string& comment);

}  // namespace rw::archive
