/*
 * Takes release files over from one staging folder into another, checking each on the way.
 * CopyStagedFiles empties the destination, then handles the names in order, each archive through
 * CopyArchive and then its signature through CopySignature. An archive is hashed after copying,
 * while a signature is read into memory under a size limit and written from there. The first
 * failure ends the run, and the files copied before it stay in the destination.
 */
#include "installation/StagingCopy.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "installation/StagingFolder.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseSignature.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSignatureBytes = 8 * 1024;

// symlink_status does not follow a link, so a link has its own type and is refused even when it
// points to a regular file. A missing or unreadable entry also gives false.
bool IsPlainFile(const std::string& path) {
    std::error_code error;
    return fs::symlink_status(Utf8Path(path), error).type() == fs::file_type::regular;
}

// A staged name may hold subfolders, which the emptied staging folder lacks. Parents that already
// exist are no error.
bool MakeParents(const std::string& path) {
    std::error_code error;
    fs::create_directories(Utf8Path(path).parent_path(), error);
    return !error;
}

StepOutcome CopyArchive(const std::string& from, const std::string& to, const std::string& name,
                        const TArchiveDigest& digest) {
    if (!IsPlainFile(from)) return StepOutcome::Failed(name + " is not a staged file");
    std::error_code error;
    if (!MakeParents(to) ||
        !fs::copy_file(Utf8Path(from), Utf8Path(to), fs::copy_options::overwrite_existing, error))
        return StepOutcome::Failed("cannot copy " + name + ": " + error.message());
    // The copy is what will be installed, so the copy is what must match the signed list.
    const auto copied = Sha256OfFile(to);
    // An unknown digest is a failure, not a reason to skip the check.
    if (!copied || !digest.Known() || copied->size != digest.Size || copied->hex != digest.Sha256)
        return StepOutcome::Failed(name + " is not the file the signed action list names");
    return StepOutcome::Done();
}

StepOutcome CopySignature(const std::string& from, const std::string& to,
                          const std::string& name) {
    const TRegularFileRead read = ReadRegularFile(from, kMaxSignatureBytes);
    if (!read.Read() || !IsPlainFile(from))
        return StepOutcome::Failed(name + " " + read.Why(kMaxSignatureBytes));
    if (!MakeParents(to)) return StepOutcome::Failed("cannot copy " + name);
    std::ofstream out(Utf8Path(to), std::ios::binary | std::ios::trunc);
    out.write(read.bytes.data(), static_cast<std::streamsize>(read.bytes.size()));
    // Closed before the test below, because buffered bytes may fail to reach the file only at this
    // point.
    out.close();
    if (!out) return StepOutcome::Failed("cannot copy " + name);
    return StepOutcome::Done();
}

}  // namespace

StepOutcome CopyStagedFiles(const std::string& sourceBase, const std::string& exeDir,
                            const std::vector<std::string>& names,
                            const std::vector<TArchiveDigest>& digests) {
    if (!PrepareStagingFolder(exeDir))
        return StepOutcome::Failed("cannot prepare " + StagingFolder(exeDir));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The same name goes through StagedPath for both sides, so a file keeps its relative path
        // in the new folder.
        const auto from = StagedPath(sourceBase, names[i]);
        const auto to = StagedPath(exeDir, names[i]);
        if (!from || !to) return StepOutcome::Failed("the release file name " + names[i] +
                                                     " is not allowed");
        // Names and digests belong together by index; a shorter digest list is not read past its
        // end, and CopyArchive judges the default digest by Known().
        const TArchiveDigest digest = i < digests.size() ? digests[i] : TArchiveDigest{};
        if (StepOutcome copied = CopyArchive(*from, *to, names[i], digest); !copied.Succeeded())
            return copied;
        if (StepOutcome copied = CopySignature(*from + kSignatureSuffix, *to + kSignatureSuffix,
                                               names[i] + kSignatureSuffix);
            !copied.Succeeded())
            return copied;
    }
    return StepOutcome::Done();
}
