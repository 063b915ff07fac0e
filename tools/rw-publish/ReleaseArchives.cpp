#include "ReleaseArchives.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "archive/ZipArchiver.h"
#include "platform/Utf8Path.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;
using namespace rw::archive;

// Adds each mask below baseDir to a new archive at path; the first item that fails aborts
// the whole archive.
Outcome WriteArchive(const std::string& path, const std::string& baseDir,
                     const std::vector<std::string>& masks, int compression) {
    std::string failure;
    try {
        TZipArchiver zip;
        zip.OnProcessFileFailure = [&failure](TZABaseArchiver&, const std::string& fileName,
                                              TZAProcessOperation, int, int,
                                              const std::string& message, TZAAction& action) {
            if (failure.empty()) failure = "\"" + fileName + "\": " + message;
            action = fxaAbort;
        };
        zip.OnDiskFull = [&failure](TZABaseArchiver&, int, const std::string& fileName,
                                    bool& cancel) {
            if (failure.empty()) failure = "\"" + fileName + "\": the disk is full";
            cancel = true;
        };
        zip.FileName = path;
        zip.BaseDir = baseDir;
        zip.SetCompressionMode(compression);
        // Zip64 fields only for what needs them: files of 4 GiB and more, and what lies
        // beyond 4 GiB in the archive.
        zip.SetZip64Mode(zmAuto);
        zip.OpenArchive();
        for (const std::string& mask : masks) {
            zip.AddFiles(mask, kDefaultSearchAttr, "");
            if (!failure.empty() || zip.Cancelled()) break;
        }
        zip.CloseArchive();
    } catch (const std::exception& error) {
        if (failure.empty()) failure = error.what();
    }
    if (!failure.empty()) return Outcome::Failure("cannot pack " + failure);
    return Outcome::Success();
}

// The files below folder as paths relative to it, in a stable order, with their sizes;
// empty folders too (size 0), so that they reach the installation as in one archive.
Result<std::vector<std::pair<std::string, std::uint64_t>>> ListFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::uint64_t>> files;
    std::error_code error;
    const fs::path root = Utf8Path(folder);
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = fs::relative(it->path(), root).generic_string();
        if (it->is_regular_file(error))
            files.emplace_back(name, it->file_size(error));
        else if (it->is_directory(error) && !it->is_symlink(error) &&
                 fs::is_empty(it->path(), error))
            files.emplace_back(name, 0);
    }
    if (error)
        return Outcome::Failure("cannot read the folder \"" + folder + "\": " + error.message());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

Result<std::vector<std::string>> PackRelease(const ArchivePlan& plan) {
    std::vector<std::vector<std::string>> parts;
    if (plan.SplitBytes == 0) {
        parts.push_back({"*.*"});
    } else {
        auto files = ListFiles(plan.SourceFolder);
        if (!files) return Outcome::Failure(files.Message);
        std::uint64_t filled = 0;
        for (const auto& [name, size] : *files) {
            if (parts.empty() || (filled > 0 && filled + size > plan.SplitBytes)) {
                parts.emplace_back();
                filled = 0;
            }
            parts.back().push_back(name);
            filled += size;
        }
        if (parts.empty()) parts.push_back({"*.*"});  // an empty release still gets an archive
    }

    std::vector<std::string> names;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string name = parts.size() == 1
                                     ? plan.BaseName + ".zip"
                                     : plan.BaseName + "-part" + std::to_string(i + 1) + ".zip";
        const Outcome written = WriteArchive((Utf8Path(plan.TargetFolder) / name).string(),
                                             plan.SourceFolder, parts[i], plan.Compression);
        if (!written.Ok) return written;
        names.push_back(name);
    }
    return names;
}

}  // namespace rw::publish
