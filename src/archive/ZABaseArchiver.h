#pragma once
// TZABaseArchiver: the archive component. Opens one ZIP file, collects files into it and
// commits them (AddFiles), and extracts items (ExtractFiles).
//
// Contract: every operation blocks and runs on the calling thread; events are called
// synchronously from inside the operations on that thread. One component is used by one
// thread at a time; components on different threads share the process-wide lock. Faults of
// the whole archive raise EZAException (or EZAFileError for the platform's file errors);
// faults of one item go to OnProcessFileFailure and the operation returns normally.
// The component owns its open file and directory; CloseArchive (or destruction) releases them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/DeflateCoders.h"
#include "archive/FileHandle.h"
#include "archive/FileSystem.h"
#include "archive/TargetFolder.h"
#include "archive/ZADirManager.h"
#include "archive/ZAException.h"
#include "archive/ZATypes.h"

namespace rw::archive {

class ParallelDeflate;
class ParallelInflate;

// File modes of an open archive.
inline constexpr std::uint16_t kModeCreate = 0xFFFF;
inline constexpr std::uint16_t kModeReadWrite = 0x22;
inline constexpr std::uint16_t kModeReadOnly = 0x40;

class TZABaseArchiver {
  public:
    TZABaseArchiver();
    virtual ~TZABaseArchiver();
    TZABaseArchiver(const TZABaseArchiver&) = delete;
    TZABaseArchiver& operator=(const TZABaseArchiver&) = delete;

    // Properties kept as plain fields.
    std::string Name;      // component name, put in front of exception messages
    std::string FileName;  // archive path, used by the next open
    std::string BaseDir;   // stored names are relative to it; items are extracted into it
    std::string TempDir;   // folder of the commit's tail file; empty: the system's
    TZAOptions Options;
    std::vector<std::string> FileMasks;           // selects items for ExtractFiles
    std::vector<std::string> ExclusionMasks;      // deselects items for ExtractFiles
    std::vector<std::string> NoCompressionMasks;  // files AddFiles stores uncompressed
    bool ExtractCorruptedFiles = false;
    std::string Password;                // not used
    std::string SFXStub;                 // not used
    bool InMemory = false;               // not used
    TZASpanningOptions SpanningOptions;  // not used

    TNotifyEvent AfterOpen;
    TZAProgressEvent OnOverallProgress;
    TZAFileProgressEvent OnFileProgress;
    TZAProgressEvent OnCopyTempFileProgress;
    TZAConfirmOverwriteEvent OnConfirmOverwrite;
    TZAConfirmProcessFileEvent OnConfirmProcessFile;
    TZAProcessFileFailureEvent OnProcessFileFailure;
    TZAOnDiskFullEvent OnDiskFull;
    TZAOnStoreFileEvent OnStoreFile;
    TZAOnExtractFileEvent OnExtractFile;
    TZAPasswordEvent OnPassword;
    TZAOnRequestVolumeEvent OnRequestBlankVolume;
    TZAOnRequestVolumeEvent OnRequestFirstVolume;
    TZAOnRequestVolumeEvent OnRequestLastVolume;
    TZAOnRequestVolumeEvent OnRequestMiddleVolume;

    // Properties with setters.
    TZACompressionLevel CompressionLevel() const { return compressionLevel_; }
    void SetCompressionLevel(TZACompressionLevel level);
    int CompressionMode() const { return compressionMode_; }
    void SetCompressionMode(int mode);  // above 9 raises native code 5
    TZASpanningMode SpanningMode() const { return spanningMode_; }
    void SetSpanningMode(TZASpanningMode mode);  // refused while an archive is open
    std::string CurrentVersion() const;
    void SetCurrentVersion(const std::string&) {}  // has no effect

    // Operations.
    void OpenArchive();
    void OpenArchiveWithMode(std::uint16_t mode);
    void CloseArchive() noexcept;  // commits a pending update; never raises
    void BeginUpdate();
    void EndUpdate();
    void AddFiles(const std::string& mask, int searchAttr = kDefaultSearchAttr,
                  const std::string& exclusionMask = {});
    void ExtractFiles();

    // State, for callers and tests.
    bool IsOpen() const { return isOpen_; }
    std::uint16_t OpenMode() const { return openMode_; }
    int UpdateDepth() const { return updateDepth_; }
    const std::vector<TDirItem>& Entries() const;
    std::uint64_t LeadingBytes() const { return dir_ ? dir_->LeadingBytes : 0; }
    int FilesDone() const { return filesDone_; }
    int FilesTotal() const { return filesTotal_; }
    bool Cancelled() const { return cancelled_; }
    std::uint16_t MethodCode() const { return methodCode_; }

  protected:
    // Virtual operations, in slot order.
    virtual void UpdateMethodCode();
    virtual void NotifyOverallProgress(double progress, TZAProcessOperation operation,
                                       TZAProgressPhase phase, bool& cancel);
    virtual void NotifyFileProgress(const std::string& fileName, double progress,
                                    TZAProcessOperation operation, TZAProgressPhase phase,
                                    bool& cancel);
    virtual void NotifyCopyTempFileProgress(double progress, TZAProgressPhase phase, bool& cancel);
    virtual void NotifyConfirmOverwrite(const std::string& sourceFileName,
                                        std::string& destFileName, bool& confirm);
    virtual void NotifyConfirmProcessFile(const std::string& fileName,
                                          TZAProcessOperation operation, bool& confirm);
    virtual void NotifyPassword(const std::string& fileName, std::string& password, bool& skip);
    virtual TZAAction NotifyProcessFileFailure(const std::string& fileName,
                                               TZAProcessOperation operation,
                                               const EZAException& error);
    virtual void NotifyDiskFull(int volumeNumber, const std::string& volumeFileName, bool& cancel);
    virtual void NotifyStoreFile(std::string& fileName, std::uint32_t& fileAttr,
                                 std::string& comment, const std::string& originalFileName);
    virtual void NotifyExtractFile(std::string& fileName, std::uint32_t& fileAttr,
                                   const std::string& comment);

    // Raises an EZAException carrying this component's name.
    [[noreturn]] void Raise(TZANativeError nativeError,
                            const std::vector<std::string>& args = {}) const;

    std::uint16_t methodCode_ = 0xFFFF;
    TZip64Mode zip64Mode_ = zmDisabled;
    bool unicodeFilenames_ = true;

  private:
    // Life cycle.
    void DropUpdate();
    void WriteEmptyDirectory();
    void RemoveCreatedArchive();

    // Collection (AddFiles).
    void CollectFiles(const std::string& mask, int searchAttr);
    void Search(const std::string& folder, const std::string& mask, bool recurse, int searchAttr);
    // status: what a folder listing already found for the entry; else it is looked up.
    bool ConsiderEntry(const std::string& folder, const std::string& name, bool isFolder,
                       std::optional<FileStatus> status = std::nullopt);
    bool IsExcluded(const std::string& path, bool isFolder);
    // A path below the base folder that the system resolves to a place outside it, through a
    // symbolic link (such links are never followed, and the base itself is the caller's).
    // Links that stay inside are followed as the folders and files they lead to.
    bool LeadsOutside(const std::string& path) const;
    bool IsArchiveItself(const std::optional<FileStatus>& status) const;
    // The entries of a folder; one that cannot be read goes to OnProcessFileFailure, and an
    // answer fxaAbort ends the collection with CollectionAborted.
    std::vector<FolderEntry> ListReadable(const std::string& folder);
    struct CollectionAborted {};
    void FillNewEntry(TDirItem& item, const std::string& fullPath, const std::string& storedName,
                      std::uint32_t attributes, const std::string& comment, bool isFolder,
                      const std::optional<FileStatus>& status);

    // Commit.
    enum class ItemOutcome { Done, Retry, Ignore, Abort };
    void CommitUpdate();
    // Resets the progress counters for the changed entries; returns the operation the commit
    // reports: that of the first changed entry, a delete when there is none.
    TZAProcessOperation StartCommitProgress();
    std::size_t FirstChangedEntry() const;  // entries before it stay where they are
    void RememberSavedState();              // what a roll back puts back
    // Cuts the archive at the first changed entry and writes everything from there on, the
    // directory last; false when cancelled or an item's failure aborted the commit.
    bool RewriteFrom(std::size_t firstChanged);
    bool WriteEntriesFrom(std::size_t index);  // false when aborted
    void SaveTail(std::uint64_t cutPosition);
    void DropTail() noexcept;  // the saved bytes after the cut, in memory or in the tail file
    ItemOutcome WriteNewItem(std::size_t index);
    // The item's source, opened for reading; nothing for a folder. Raises when it cannot be.
    std::optional<FileHandle> OpenSource(const TDirItem& item) const;
    // Puts the item at the archive's end and sets the versions and Zip64 state its header
    // needs; returns its offset.
    std::uint64_t PlaceNewItem(TDirItem& item, std::uint64_t sourceSize);
    // Header and data of a new item; false when cancelled.
    bool WriteItemRecord(TDirItem& item, std::optional<FileHandle>& source);
    // An item of one input block, compressed into data (nothing written yet); false when
    // cancelled.
    bool CompressWhole(TDirItem& item, FileHandle& source, std::uint64_t size,
                       std::vector<std::uint8_t>& data);
    // A larger item, compressed and written block by block; false when cancelled.
    bool CompressItem(TDirItem& item, FileHandle& source, std::uint64_t size);
    bool ReportItemProgress(const TDirItem& item, std::uint64_t done,
                            std::uint64_t size);  // false when cancelled
    Deflater& FreshDeflater(int level);
    void FinishItemData(TDirItem& item, std::uint64_t size, std::uint32_t crc,
                        std::uint64_t compressedSize);
    void StartParallelDeflate(std::size_t firstChanged);
    std::optional<std::size_t> DeflateJobFor(const TDirItem& item, std::uint64_t size);
    ItemOutcome CopyKeptItem(std::size_t index);
    void CopyKeptItemData(TDirItem& item, const TDirItem& saved);
    void WriteDirectory();
    void RollBack() noexcept;
    ItemOutcome ToOutcome(TZAAction action) const;

    // Extraction.
    void SelectItems();
    void ExtractSelection();
    void ExtractItem(std::size_t index, std::string name, const std::string& base);
    // replacing: a file is there already.
    void WriteTarget(std::size_t index, const TargetFolder& folder, const std::string& leaf,
                     const std::string& name, const std::string& target, std::uint32_t attributes,
                     bool replacing);
    void RestoreLink(std::size_t index, const TargetFolder& folder, const std::string& leaf,
                     const std::string& name, const std::string& base);
    bool DecodeEntry(std::size_t index, FileHandle& target, const std::string& name);
    struct DataRange;
    struct DecodeSink;
    std::optional<DataRange> LocateData(const TDirItem& item);
    bool ReportDecodeProgress(const std::string& name, std::uint64_t consumed,
                              std::uint64_t total);  // false when cancelled
    bool Emit(DecodeSink& sink, const std::uint8_t* data, std::size_t size);
    bool CopyStored(const DataRange& data, DecodeSink& sink);
    bool InflateData(const DataRange& data, DecodeSink& sink);
    bool InflateWhole(const DataRange& data, DecodeSink& sink);
    void StartParallelInflate();
    // The worker jobs planned for this item and data, when they are still to take: one for an
    // item inflated whole, one for each span of a large item's block map.
    struct PlannedJobs {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    std::optional<PlannedJobs> InflateJobsFor(std::size_t index, const DataRange& data,
                                              std::uint64_t expected);
    // Writes what the workers inflated. Missing: a job gave nothing (some output may be
    // written); Cancelled: the user stopped the extraction.
    enum class Taken { Done, Missing, Cancelled };
    Taken TakeInflated(const PlannedJobs& jobs, const DataRange& data, DecodeSink& sink);

    // Writes all bytes at the archive's (or a target's) position; a short write asks
    // NotifyDiskFull and repeats until the answer is Cancel. Returns false when cancelled.
    bool WriteOut(FileHandle& file, const std::uint8_t* data, std::size_t size,
                  const std::string& volumeName);

    TZACompressionLevel compressionLevel_ = clFastest;
    int compressionMode_ = 1;
    TZASpanningMode spanningMode_ = smNone;

    std::optional<FileHandle> stream_;
    std::unique_ptr<TZADirManager> dir_;
    bool isOpen_ = false;
    std::uint16_t openMode_ = 0;
    int updateDepth_ = 0;
    std::string openedPath_;
    std::string workFolder_;
    std::string collectionBase_;  // BaseDir resolved, for the collection under way

    int filesDone_ = 0;
    int filesTotal_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::uint64_t bytesDone_ = 0;
    bool cancelled_ = false;
    bool progressOn_ = false;

    // Local header offsets of the items with data, sorted: each item's data ends before the
    // next one begins.
    std::vector<std::uint64_t> itemStarts_;
    std::optional<WholeInflater> wholeInflater_;  // kept from item to item
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> wholeBuffers_;
    TargetFolderChain targetFolders_;  // the folders of the last item extracted
    std::uint64_t archiveSize_ = 0;    // of the archive being extracted
    std::unique_ptr<ParallelInflate> inflateAhead_;  // inflates selected items ahead of the writer
    std::vector<std::size_t> inflateJobItems_;       // the entry of each of its jobs, in order
    std::size_t nextInflateJob_ = 0;

    // Commit state.
    std::vector<std::string> exclusions_;
    std::pair<std::uint64_t, std::uint64_t> archiveIdentity_;  // device, inode
    bool createdByOpen_ = false;                               // this open created the archive file
    bool rolledBack_ = false;  // an update was dropped or rolled back since that open
    std::optional<FileHandle> tail_;
    std::string tailPath_;
    std::vector<std::uint8_t> oldDirectory_;  // bytes after the cut when no tail file is kept
    std::uint64_t cutPosition_ = 0;
    std::unordered_map<std::string, std::size_t> savedByName_;
    std::unique_ptr<ParallelDeflate> parallel_;  // compresses new items ahead of the writer
    std::size_t nextDeflateJob_ = 0;
    // Small items at the top level, compressed whole on the writing thread; made when first needed.
    std::unique_ptr<WholeDeflater> wholeDeflater_;
    // The zlib stream of the last item the writer compressed, reset for the next one: a fresh
    // stream for each of many small items costs more than compressing them.
    std::unique_ptr<Deflater> deflater_;
    TZADirManager savedState_;
};

}  // namespace rw::archive
