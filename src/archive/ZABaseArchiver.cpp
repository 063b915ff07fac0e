/*
 * Opens and closes a ZIP archive, groups changes into updates and passes events to the caller's
 * handlers. BeginUpdate saves the entry list at the outermost level, AddFiles collects into the
 * list, and the matching EndUpdate commits it; a failed collection puts the saved list back.
 * ExtractFiles works only on an open archive with no update pending. CloseArchive commits what is
 * pending and then releases the file and directory, and opening another archive goes through it
 * first. The Notify methods supply the answer that holds when no handler is set.
 */
#include "archive/ZABaseArchiver.h"

#include <stdexcept>

#include "archive/FileSystem.h"
#include "archive/Masks.h"
#include "archive/ParallelDeflate.h"
#include "archive/ParallelInflate.h"
#include "archive/PathNames.h"
#include "archive/ZipRecords.h"

namespace rw::archive {

namespace {
constexpr const char* kCurrentVersion = "1.0";
}

// A virtual call in a constructor does not reach a derived class, so an override of
// UpdateMethodCode is not run here.
TZABaseArchiver::TZABaseArchiver() { SetCompressionLevel(clFastest); }

// The derived part is already gone, so a commit made here uses this class's own Notify methods.
TZABaseArchiver::~TZABaseArchiver() { CloseArchive(); }

void TZABaseArchiver::Raise(TZANativeError nativeError,
                            const std::vector<std::string>& args) const {
    throw EZAException(nativeError, args, Name);
}

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel level) {
    // Indexed by the enum's value, so the order must follow that of TZACompressionLevel.
    static constexpr int kModeOfLevel[] = {0, 1, 6, 9};
    compressionLevel_ = level;
    compressionMode_ = kModeOfLevel[level];
    UpdateMethodCode();
}

// The exact mode is kept and the level only names its range: mode 5 stays 5 and reads as clNormal.
void TZABaseArchiver::SetCompressionMode(int mode) {
    if (mode < 0 || mode > 9) Raise(TZANativeError::InvalidCompressionMode);
    compressionMode_ = mode;
    compressionLevel_ = mode == 0 ? clNone : mode <= 3 ? clFastest : mode <= 6 ? clNormal : clMax;
    UpdateMethodCode();
}

void TZABaseArchiver::SetSpanningMode(TZASpanningMode mode) {
    if (isOpen_) throw std::runtime_error("Cannot set spanning mode on open archive");
    spanningMode_ = mode;
}

std::string TZABaseArchiver::CurrentVersion() const { return kCurrentVersion; }

const std::vector<TDirItem>& TZABaseArchiver::Entries() const {
    // Gives the returned reference something to refer to when no directory is loaded. A reference
    // to the real list ends with CloseArchive.
    static const std::vector<TDirItem> kNone;
    return dir_ ? dir_->Entries : kNone;
}

// ---- Life cycle -----------------------------------------------------------------------

void TZABaseArchiver::OpenArchive() {
    if (FileNamePart(ToSlashes(FileName)).empty()) Raise(TZANativeError::BlankFileName);
    std::uint16_t mode = kModeCreate;
    if (StatPath(FileName)) {
        // Read/write when no other writer holds the file, else read-only.
        mode = FileHandle::Open(FileName, FileAccess::ReadWrite, true) ? kModeReadWrite
                                                                       : kModeReadOnly;
    }
    OpenArchiveWithMode(mode);
}

void TZABaseArchiver::OpenArchiveWithMode(std::uint16_t mode) {
    // The name and existence checks come before CloseArchive, so failing them leaves the current
    // archive open.
    if (FileNamePart(ToSlashes(FileName)).empty()) Raise(TZANativeError::BlankFileNameWithMode);
    if (mode != kModeCreate && !StatPath(FileName))
        Raise(TZANativeError::ArchiveNotFound, {FileName});
    // Must be asked before the open below, which would make the file exist.
    const bool existed = StatPath(FileName).has_value();
    CloseArchive();
    openMode_ = mode;
    // FileName is a public field that may change while the archive is open, so the path is kept
    // for RemoveCreatedArchive.
    openedPath_ = FileName;
    createdByOpen_ = mode == kModeCreate && !existed;
    rolledBack_ = false;
    std::string error;
    dir_ = std::make_unique<TZADirManager>();
    if (mode == kModeCreate) {
        stream_ = FileHandle::Open(FileName, FileAccess::CreateReadWrite, true, &error);
        if (!stream_)
            throw EZAFileError("Cannot create file \"" + ResolvePath("", FileName, workFolder_) +
                               "\". " + error);
    } else {
        const bool readOnly = mode == kModeReadOnly;
        stream_ = FileHandle::Open(FileName, readOnly ? FileAccess::Read : FileAccess::ReadWrite,
                                   !readOnly, &error);
        if (!stream_)
            throw EZAFileError("Cannot open file \"" + ResolvePath("", FileName, workFolder_) +
                               "\". " + error);
        try {
            dir_->Read(*stream_, Options.OEMFileNames);
        } catch (const EZAException& e) {
            // Thrown anew so that the message carries this component's name.
            throw EZAException(e.NativeError, {}, Name);
        }
    }
    // Set only after the directory is read, so after a failed open AddFiles and ExtractFiles still
    // refuse to run. AfterOpen comes later still, so its handler finds the archive open.
    isOpen_ = true;
    if (AfterOpen) AfterOpen(*this);
}

void TZABaseArchiver::CloseArchive() noexcept {
    if (isOpen_) {
        try {
            // Commits at whatever depth the update stands, even if EndUpdate calls are still owed.
            // This comes before the size test, since the commit may fill the file.
            if (updateDepth_ > 0) CommitUpdate();
            if (stream_ && stream_->Size() == 0) {
                // An archive this component created and whose only update was rolled back
                // is removed, not left behind as an empty archive.
                if (createdByOpen_ && rolledBack_)
                    RemoveCreatedArchive();
                else
                    WriteEmptyDirectory();
            }
        } catch (...) {
            // Closing never raises; a failed commit has rolled itself back.
        }
    }
    // Runs for an archive that is not open too, and so releases the stream and directory left by a
    // failed open.
    isOpen_ = false;
    updateDepth_ = 0;
    stream_.reset();
    dir_.reset();
}

void TZABaseArchiver::RemoveCreatedArchive() {
    const std::optional<FileStatus> status = StatPath(openedPath_);
    const auto identity = stream_->Identity();
    // The path may by now name another file, so it is removed only if device and inode match those
    // of the open stream.
    if (status && status->device == identity.first && status->inode == identity.second)
        RemoveFile(openedPath_);
}

void TZABaseArchiver::WriteEmptyDirectory() {
    // A ZIP file with no entries consists of the directory's end record alone.
    const std::vector<std::uint8_t> bytes = DirectoryEndBytes({}, dir_ ? dir_->Comment : "");
    stream_->Seek(0);
    if (stream_->Write(bytes.data(), bytes.size()) != bytes.size())
        Raise(TZANativeError::WriteError);
}

void TZABaseArchiver::BeginUpdate() {
    // Only the outermost call takes the snapshot; a nested one would otherwise save entries that
    // are not yet written. When opening fails or the archive is read-only, the depth stays 0.
    if (updateDepth_ == 0) {
        if (!isOpen_) OpenArchive();
        if (openMode_ == kModeReadOnly) Raise(TZANativeError::ReadOnlyArchive);
        // Cleared before the copy, so the saved entries count as unchanged too.
        for (TDirItem& item : dir_->Entries) item.Modified = false;
        dir_->SavedEntries = dir_->Entries;
    }
    ++updateDepth_;
}

// A call without a matching BeginUpdate does nothing. From depth 2 the count drops to 1 and
// nothing is written; at depth 1 it is still 1 when CommitUpdate starts.
void TZABaseArchiver::EndUpdate() {
    if (updateDepth_ == 0) return;
    if (updateDepth_ == 1) {
        CommitUpdate();
        return;
    }
    --updateDepth_;
}

// Ends every level at once: if AddFiles fails inside the caller's own BeginUpdate, entries from
// earlier AddFiles calls in that update go too, and the caller's EndUpdate then finds depth 0 and
// does nothing.
void TZABaseArchiver::DropUpdate() {
    updateDepth_ = 0;
    rolledBack_ = true;
    // What the failed collection added was never written: the list goes back to the archive's.
    if (dir_) dir_->ReplaceAll(dir_->SavedEntries);
}

void TZABaseArchiver::AddFiles(const std::string& mask, int searchAttr,
                               const std::string& exclusionMask) {
    if (!isOpen_) Raise(TZANativeError::ArchiveNotOpen);
    exclusions_.clear();
    if (!exclusionMask.empty()) exclusions_.push_back(exclusionMask);
    // The archive itself is recognised by its identity on the disk, not by its path text,
    // which links and case would defeat.
    archiveIdentity_ = stream_->Identity();
    // Inside the caller's own update this only raises the depth, and the EndUpdate below then
    // leaves the commit to the caller.
    BeginUpdate();
    try {
        CollectFiles(mask, searchAttr);
    } catch (const CollectionAborted&) {
        // The abort was the handler's answer, so it ends the call quietly; other exceptions reach
        // the caller after the same clean-up.
        DropUpdate();
        return;
    } catch (...) {
        DropUpdate();
        throw;
    }
    EndUpdate();
}

void TZABaseArchiver::ExtractFiles() {
    if (!isOpen_) Raise(TZANativeError::ArchiveNotOpen);
    // During an update the list may hold entries whose data is not in the archive yet.
    if (updateDepth_ > 0) Raise(TZANativeError::UpdateNotEnded);
    SelectItems();
    ExtractSelection();
}

// ---- Notifications --------------------------------------------------------------------

void TZABaseArchiver::UpdateMethodCode() { methodCode_ = 0xFFFF; }

void TZABaseArchiver::NotifyOverallProgress(double progress, TZAProcessOperation operation,
                                            TZAProgressPhase phase, bool& cancel) {
    if (OnOverallProgress) OnOverallProgress(*this, progress, operation, phase, cancel);
    // Only ever set here, so a later event that leaves cancel false does not undo the stop.
    if (cancel) cancelled_ = true;
}

void TZABaseArchiver::NotifyFileProgress(const std::string& fileName, double progress,
                                         TZAProcessOperation operation, TZAProgressPhase phase,
                                         bool& cancel) {
    // Names keep the platform's own separator ("/").
    if (OnFileProgress) OnFileProgress(*this, fileName, progress, operation, phase, cancel);
    if (cancel) cancelled_ = true;
}

// Unlike the other progress events, this one leaves cancelled_ alone; the caller has to act on
// cancel.
void TZABaseArchiver::NotifyCopyTempFileProgress(double progress, TZAProgressPhase phase,
                                                 bool& cancel) {
    if (OnCopyTempFileProgress) OnCopyTempFileProgress(*this, progress, poAdd, phase, cancel);
}

void TZABaseArchiver::NotifyConfirmOverwrite(const std::string& sourceFileName,
                                             std::string& destFileName, bool& confirm) {
    // No handler: there is nobody to ask inside a library, so nothing is overwritten.
    if (OnConfirmOverwrite)
        OnConfirmOverwrite(*this, sourceFileName, destFileName, confirm);
    else
        confirm = false;
}

void TZABaseArchiver::NotifyConfirmProcessFile(const std::string& fileName,
                                               TZAProcessOperation operation, bool& confirm) {
    // Set before the handler runs, so an item is processed unless the handler declines it.
    confirm = true;
    if (OnConfirmProcessFile) OnConfirmProcessFile(*this, fileName, operation, confirm);
}

void TZABaseArchiver::NotifyPassword(const std::string& fileName, std::string& password,
                                     bool& skip) {
    // Without a handler, password and skip keep the values the caller gave them.
    if (OnPassword) OnPassword(*this, fileName, password, skip);
}

TZAAction TZABaseArchiver::NotifyProcessFileFailure(const std::string& fileName,
                                                    TZAProcessOperation operation,
                                                    const EZAException& error) {
    // A handler that leaves action untouched skips the item, whereas having no handler aborts.
    TZAAction action = fxaIgnore;
    if (OnProcessFileFailure) {
        OnProcessFileFailure(*this, fileName, operation, error.NativeError, error.ErrorCode,
                             error.what(), action);
        return action;
    }
    // Without a handler there is no one to ask: the operation stops, as when the user
    // closes the question.
    return fxaAbort;
}

void TZABaseArchiver::NotifyDiskFull(int volumeNumber, const std::string& volumeFileName,
                                     bool& cancel) {
    // A handler must clear this to ask for another try; without one, a full disk ends the
    // operation.
    cancel = true;
    if (OnDiskFull) OnDiskFull(*this, volumeNumber, volumeFileName, cancel);
}

void TZABaseArchiver::NotifyStoreFile(std::string& fileName, std::uint32_t& fileAttr,
                                      std::string& comment, const std::string& originalFileName) {
    // The name, attributes and comment are passed by reference, so the handler can change what is
    // stored; the original name is read-only.
    if (OnStoreFile) OnStoreFile(*this, fileName, fileAttr, comment, originalFileName);
}

void TZABaseArchiver::NotifyExtractFile(std::string& fileName, std::uint32_t& fileAttr,
                                        const std::string& comment) {
    if (OnExtractFile) OnExtractFile(*this, fileName, fileAttr, comment);
}

bool TZABaseArchiver::WriteOut(FileHandle& file, const std::uint8_t* data, std::size_t size,
                               const std::string& volumeName) {
    const std::uint64_t at = file.Position();
    while (true) {
        // A short write has moved the position, so each try starts over: if 300 of 500 bytes went
        // in at 1000, the next try writes all 500 at 1000 again.
        file.Seek(at);
        if (file.Write(data, size) == size) return true;
        bool cancel = true;
        NotifyDiskFull(0, volumeName, cancel);
        if (cancel) {
            cancelled_ = true;
            return false;
        }
    }
}

}  // namespace rw::archive
