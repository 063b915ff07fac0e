#pragma once
// TZADirManager: the directory of the open archive. Reads it from a file (end record,
// Zip64 records, central entries, or a rebuild from local headers when those cannot be
// read), keeps the entries as edited and as saved at the start of an update, and produces
// the bytes of a new directory. Reads block on the file; sizes the file declares are checked
// against the file before anything is read or reserved.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/NameIndex.h"
#include "archive/ZipRecords.h"

namespace rw::archive {

class FileHandle;

class TZADirManager {
  public:
    std::vector<TDirItem> Entries;
    std::vector<TDirItem> SavedEntries;
    std::string Comment;
    std::uint64_t DirectoryStart = 0;   // bounds every item's data
    std::uint64_t DirectoryOffset = 0;  // directory offset as the end record gives it
    std::uint64_t LeadingBytes = 0;
    bool Rebuilt = false;

    // Reads the directory; raises EZAException 35 (nothing usable), 40 (Zip64 record lost) or
    // 48 (items whose data overlap, or records that make reading the file fail).
    void Read(FileHandle& file, bool oemNames);

    // The directory for the current entries, written from position start on.
    std::vector<std::uint8_t> DirectoryBytes(std::uint64_t start, bool oemNames);

    // The entry of that name, compared as the file system compares names.
    std::optional<std::size_t> Find(const std::string& name);
    void Append(TDirItem item);
    void Remove(std::size_t index);
    void ReplaceAll(std::vector<TDirItem> entries);

  private:
    void ReadDirectory(FileHandle& file, bool oemNames);
    bool ItemsOverlap(std::uint64_t fileSize) const;
    std::optional<std::uint64_t> FindEndRecord(FileHandle& file);
    bool ReadEntries(FileHandle& file, std::uint64_t start, std::uint64_t end, std::uint64_t count,
                     bool oemNames);
    void FindLeadingBytes(FileHandle& file, std::uint64_t endRecordPos);
    void Rebuild(FileHandle& file, bool oemNames);

    TZAHashedStringList index_;
    std::size_t reserveStep_ = 500;
};

// Reads the name of an item from its bytes and extra fields: a Unicode-name field wins; an
// item flagged UTF-8 (bit 11), or made on Unix with valid UTF-8 bytes, is read as UTF-8;
// anything else through the code pages.
std::string DecodeItemName(const std::string& bytes, std::uint16_t flags, std::uint8_t host,
                           const std::vector<ExtraField>& extras, bool oemNames);

}  // namespace rw::archive
