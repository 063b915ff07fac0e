/*
 * Gives the archive component its shared vocabulary of settings, defaults and callback types. The
 * option structs are plain values with in-class defaults, so a default-constructed one is
 * complete. Callbacks are std::function objects whose non-const reference parameters carry the
 * handler's answer back to the caller. An unassigned one is empty and throws
 * std::bad_function_call when invoked, so it has to be tested first.
 */
#pragma once
// Enumerations, options and event signatures of the archive component.
// Ordinal values follow the order of declaration, from 0.

#include <cstdint>
#include <functional>
#include <string>

namespace rw::archive {

enum TZACompressionLevel { clNone, clFastest, clNormal, clMax };
// Inserting an operation anywhere but at the end shifts the ordinals after it; poExtract, for
// example, is 4.
enum TZAProcessOperation {
    poAdd,
    poMove,
    poDelete,
    poUpdate,
    poExtract,
    poTest,
    poRename,
    poChangeAttr,
    poChangeComment,
    poMakeSFX
};
enum TZAProgressPhase { ppStart, ppProcess, ppEnd };
// The answer that a TZAProcessFileFailureEvent handler leaves in its Action parameter.
enum TZAAction { fxaRetry, fxaIgnore, fxaAbort };
enum TZAOverwriteMode { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
enum TZAFileShareMode {
    smShareCompat,
    smShareExclusive,
    smShareDenyWrite,
    smShareDenyRead,
    smShareDenyNone
};
enum TZAStorePathMode { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };
// In HeaderHoldsZip64, zmAlways gives even a 1-byte item the Zip64 field, while zmAuto decides by
// source size plus possible growth.
enum TZip64Mode { zmDisabled, zmAuto, zmAlways };
enum TZASpanningMode { smNone, smSpanning, smSplitting };

// Default attribute filter: every attribute a search can report.
inline constexpr int kDefaultSearchAttr = 10431;

// Several defaults are not the zero ordinal: StorePath and OverwriteMode start at 1 and ShareMode
// at 4. Zero-filling the struct instead of default-constructing it would select spNoPath, omPrompt
// and smShareCompat.
struct TZAOptions {
    TZAStorePathMode StorePath = spRelativePath;
    bool Recurse = true;
    TZAFileShareMode ShareMode = smShareDenyNone;
    TZAOverwriteMode OverwriteMode = omAlways;
    bool CreateDirs = true;
    bool ReplaceReadOnly = true;
    bool SetAttributes = true;
    int SearchAttr = kDefaultSearchAttr;
    bool FlushBuffers = true;
    bool OEMFileNames = true;
};

// Volume options exist on the class but are never used by this engine.
struct TZASpanningOptions {
    std::int64_t VolumeSize = 0;
    std::int64_t FirstVolumeSize = 0;
    bool SaveDirToFirstVolume = false;
};

// A forward declaration is enough, since the signatures only take the class by reference; a
// handler that calls into Sender needs the full definition.
class TZABaseArchiver;

// Event signatures. Sender comes first; reference parameters are in/out.
using TNotifyEvent = std::function<void(TZABaseArchiver& Sender)>;
using TZAProgressEvent =
    std::function<void(TZABaseArchiver& Sender, double Progress, TZAProcessOperation Operation,
                       TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAFileProgressEvent = std::function<void(
    TZABaseArchiver& Sender, const std::string& FileName, double Progress,
    TZAProcessOperation Operation, TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAConfirmOverwriteEvent =
    std::function<void(TZABaseArchiver& Sender, const std::string& SourceFileName,
                       std::string& DestFileName, bool& Confirm)>;
using TZAConfirmProcessFileEvent =
    std::function<void(TZABaseArchiver& Sender, const std::string& FileName,
                       TZAProcessOperation Operation, bool& Confirm)>;
using TZAProcessFileFailureEvent = std::function<void(
    TZABaseArchiver& Sender, const std::string& FileName, TZAProcessOperation Operation,
    int NativeError, int ErrorCode, const std::string& ErrorMessage, TZAAction& Action)>;
using TZAOnDiskFullEvent = std::function<void(TZABaseArchiver& Sender, int VolumeNumber,
                                              const std::string& VolumeFileName, bool& Cancel)>;
using TZAOnStoreFileEvent =
    std::function<void(TZABaseArchiver& Sender, std::string& FileName, std::uint32_t& FileAttr,
                       std::string& Comment, const std::string& OriginalFileName)>;
using TZAOnExtractFileEvent =
    std::function<void(TZABaseArchiver& Sender, std::string& FileName, std::uint32_t& FileAttr,
                       const std::string& Comment)>;
using TZAPasswordEvent = std::function<void(TZABaseArchiver& Sender, const std::string& FileName,
                                            std::string& NewPassword, bool& SkipFile)>;
using TZAOnRequestVolumeEvent = std::function<void(TZABaseArchiver& Sender, int VolumeNumber,
                                                   std::string& VolumeFileName, bool& Cancel)>;

}  // namespace rw::archive
