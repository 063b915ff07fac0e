#pragma once
// EZAException: the one error the archive component raises for faults of a whole archive
// (and, inside an operation, for faults of one item before they reach OnProcessFileFailure).

#include <stdexcept>
#include <string>
#include <vector>

namespace rw::archive {

// Index of a message in the message table (EZAException::ErrorCode).
enum class TZAErrorCode : int {
    UnknownError = 0,
    IndexOutOfBounds = 1,
    InvalidCompressionMode = 2,
    UnexpectedNilPointer = 3,
    InvalidSizeOrChecksum = 4,
    BlankFileName = 5,
    FileNotFound = 6,
    ArchiveNotOpen = 7,
    SfxStubMissing = 8,
    CannotCreateFile = 9,
    CannotCreateDirectory = 10,
    UpdateNotStarted = 11,
    CannotOpenFile = 12,
    UpdateNotEnded = 13,
    CannotDeleteFile = 14,
    InMemoryOnly = 15,
    ReadOnlyArchive = 16,
    InvalidCompressedSize = 17,
    InvalidArchive = 18,
    CannotCreateOutput = 19,
    ArchiveIsOpen = 20,
    UnableToCreateDirectory = 21,
    Zip64EndRecordMissing = 22,
    Zip64NotEnabled = 23,
    CannotOpenArchive = 24,
    WriteError = 25,
    SfxVolumeTooSmall = 26,
    DamagedArchive = 27,
    SfxOnSpannedArchive = 28,
    SfxStubPresent = 29,
    MultiVolumeCustomStream = 30,
    MultiSpannedModification = 31,
    Deflate64Unsupported = 32,
    MakeSfxError = 33,
    HashedListInvalid = 34,
    CannotDeleteFolder = 35,
    FileNameTooLong = 36,
    MultiVolumeTransactions = 37,
};

// Code of the place that raised the error (EZAException::NativeError), 0..62; several places
// share one message. Named here are the places this engine has.
enum class TZANativeError : int {
    Unknown = 0,
    InvalidCompressionMode = 5,  // CompressionMode above 9
    KeptItemMissing = 7,         // commit: a kept entry has no saved counterpart
    CorruptData = 8,             // size or CRC-32 mismatch, inflate error, unknown method
    BlankFileName = 9,           // OpenArchive
    BlankFileNameWithMode = 10,  // OpenArchiveWithMode
    ArchiveNotFound = 12,        // OpenArchiveWithMode on an absent file
    ArchiveNotOpen = 13,         // AddFiles or ExtractFiles on a closed archive
    EntryIndexOutOfRange = 16,   // decoding an entry that is not in the list
    CannotCreateFile = 19,       // extraction target or commit tail file
    CannotCreateFolder = 20,     // extraction folder
    UpdateNotEnded = 26,         // ExtractFiles inside an update
    ReadOnlyArchive = 32,        // AddFiles on an archive opened read-only
    CannotOpenSource = 33,       // a file to add cannot be opened
    SourceSizeChanged = 34,      // a file to add changed its size while it was read
    InvalidArchive = 35,         // no end record and no local header
    Zip64EndRecordMissing = 40,  // the Zip64 locator points at no Zip64 end record
    Zip64NeededForSize = 41,     // compressed item needs Zip64, which is disabled
    Zip64NeededForHeader = 43,   // item's header needs Zip64, which is disabled
    WriteError = 46,             // short write of the directory or the tail file
    DamagedArchive = 48,         // records that contradict each other or the file
    Deflate64Unsupported = 55,   // method 9
    NameTooLong = 61,            // a path beyond the system's limit
};

class EZAException : public std::runtime_error {
  public:
    // Builds the message from the native code's table text. Each "%s"/"%d" is filled in order
    // from args; placeholders without a value stay as they are. componentName, when not
    // empty, is put in front with ": ".
    EZAException(int nativeError, const std::vector<std::string>& args = {},
                 const std::string& componentName = {});
    EZAException(TZANativeError nativeError, const std::vector<std::string>& args = {},
                 const std::string& componentName = {})
        : EZAException(static_cast<int>(nativeError), args, componentName) {}

    int NativeError;
    int ErrorCode;

    static int ErrorCodeFor(int nativeError);
    static std::string FormatMessage(int nativeError, const std::vector<std::string>& args,
                                     const std::string& componentName);
};

// Errors of the platform's file services that propagate as they are (not EZAException).
class EZAFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace rw::archive
