/*
 * Turns the number of the place that raised an error into the text and code an exception carries.
 * Two constant tables do this in sequence: the native code indexes the second, whose entry indexes
 * the first, where the text stands. Several native codes may lead to one text, so the native
 * number is also appended to the message. The constructor takes both the message and the stored
 * code through this same lookup, so they agree. The functions keep no state.
 */
#include "archive/ZAException.h"

#include <array>
#include <cstdio>

namespace rw::archive {
namespace {

// Messages by TZAErrorCode.
constexpr std::array<const char*, 38> kMessages = {
    "Unknown error",
    "Index out of bounds",
    "Invalid compression mode. Mode must be in [0-9] range",
    "Unexpected nil pointer",
    "Invalid size or check sum of file or unsupported compression format",
    "File name is blank. Specify appropriate file name",
    "File \"%s\" not found",
    "Archive is not open",
    "SFXStub property is not specified",
    "Cannot create file \"%s\"",
    "Cannot create directory \"%s\"",
    "Internal error. Update is not started",
    "Cannot open file \"%s\"",
    "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    "Cannot delete file \"%s\"",
    "In-memory archive can be created only",
    "File is open in read-only mode",
    "Invalid compressed size, rfs.size = %d, count = %d",
    "Invalid archive file.",
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    "Archive is open. You should close it beore performing this operation.",
    "Unable to create directory",
    "Cannot find Zip64 directory end record",
    "Cannot compress file '%s'. Zip64 mode is not enabled",
    "Cannot open archive file. Opening aborted or invalid file",
    "Write to stream error",
    "Cannot place SFX stub on volume. Volume size limit is too small",
    "Archive is damaged. Open failed",
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive "
    "creation instead of MakeSFX",
    "Archive already has SFX stub",
    "Multi-volume archive is not allowed for custom stream",
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods "
    "to add files several times",
    "Deflate64 compression method is not supported",
    "MakeSFX error",
    "Hashed list of file names is invalid",
    "Cannot delete folder \"%s\"",
    "File name is too long: \r\n\"%s\"",
    "Multiple transactions are not supported for multi-volume archives",
};

// Ties the table's length to the last enumerator: a code added at the end stops the build until
// the array grows. The order of the texts is not checked, so a new text must stand at the position
// of its enumerator's value.
static_assert(kMessages.size() ==
              static_cast<std::size_t>(TZAErrorCode::MultiVolumeTransactions) + 1);

using enum TZAErrorCode;

// Message of each native code 0..62.
constexpr std::array<TZAErrorCode, 63> kCodeOfNative = {
    // 0-9
    UnknownError,
    IndexOutOfBounds,
    IndexOutOfBounds,
    IndexOutOfBounds,
    IndexOutOfBounds,
    InvalidCompressionMode,
    UnexpectedNilPointer,
    IndexOutOfBounds,
    InvalidSizeOrChecksum,
    BlankFileName,
    // 10-19
    BlankFileName,
    FileNotFound,
    FileNotFound,
    ArchiveNotOpen,
    ArchiveNotOpen,
    FileNotFound,
    IndexOutOfBounds,
    SfxStubMissing,
    FileNotFound,
    CannotCreateFile,
    // 20-29
    CannotCreateDirectory,
    IndexOutOfBounds,
    UpdateNotStarted,
    CannotCreateFile,
    IndexOutOfBounds,
    UpdateNotStarted,
    UpdateNotEnded,
    CannotDeleteFile,
    InMemoryOnly,
    BlankFileName,
    // 30-39
    FileNotFound,
    FileNotFound,
    ReadOnlyArchive,
    CannotOpenFile,
    InvalidCompressedSize,
    InvalidArchive,
    CannotCreateOutput,
    ArchiveIsOpen,
    FileNotFound,
    UnableToCreateDirectory,
    // 40-49
    Zip64EndRecordMissing,
    Zip64NotEnabled,
    FileNotFound,
    Zip64NotEnabled,
    CannotOpenArchive,
    CannotOpenArchive,
    WriteError,
    SfxVolumeTooSmall,
    DamagedArchive,
    SfxOnSpannedArchive,
    // 50-59
    SfxStubPresent,
    MultiVolumeCustomStream,
    MultiSpannedModification,
    FileNotFound,
    FileNotFound,
    Deflate64Unsupported,
    MakeSfxError,
    DamagedArchive,
    HashedListInvalid,
    HashedListInvalid,
    // 60-62
    CannotDeleteFolder,
    FileNameTooLong,
    MultiVolumeTransactions,
};

}  // namespace

// Native 40, for example, gives 22, the index of the Zip64 end record text. The result is a valid
// index into the message table for every input.
int EZAException::ErrorCodeFor(int nativeError) {
    // Negative values must be turned away before the cast below, which would make them huge
    // indexes. Both -1 and 63 yield 0, the unknown error.
    if (nativeError < 0 || nativeError >= static_cast<int>(kCodeOfNative.size())) return 0;
    return static_cast<int>(kCodeOfNative[static_cast<std::size_t>(nativeError)]);
}

// Native 34 with args "10" and "12" gives "Invalid compressed size, rfs.size = 10, count = 12 -
// Native error: 00034". Arguments beyond the placeholders are dropped.
std::string EZAException::FormatMessage(int nativeError, const std::vector<std::string>& args,
                                        const std::string& componentName) {
    const std::string text = kMessages[static_cast<std::size_t>(ErrorCodeFor(nativeError))];
    std::string out = componentName.empty() ? std::string() : componentName + ": ";
    std::size_t next = 0;
    // Only the table text is scanned, not the output, so a file name that itself contains "%s" is
    // inserted unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool placeholder =
            text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd');
        if (placeholder && next < args.size()) {
            // Both placeholder kinds take the next string as it is; numbers must already be text.
            out += args[next++];
            // Skips the letter after the percent sign; the loop's own step skips the sign.
            ++i;
        } else {
            out += text[i];
        }
    }
    // The fixed text takes 17 characters and an int at most 11, so 32 bytes hold the suffix and
    // its terminator.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " - Native error: %05d", nativeError);
    return out + suffix;
}

// The base class is built before the members, so the message comes from a static function given
// the parameters. NativeError keeps the number as passed, even one outside the table, where
// ErrorCode becomes 0.
EZAException::EZAException(int nativeError, const std::vector<std::string>& args,
                           const std::string& componentName)
    : std::runtime_error(FormatMessage(nativeError, args, componentName)),
      NativeError(nativeError),
      ErrorCode(ErrorCodeFor(nativeError)) {}

}  // namespace rw::archive
