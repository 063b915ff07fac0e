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
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint8_t kHostUnix = 3;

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
