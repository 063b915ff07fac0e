#include "transfer/CurrentVersionBackup.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "archive/ZipArchiver.h"
#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "transfer/ArchiveStepEvents.h"
#include "transfer/RelativePaths.h"

namespace {

using rw::archive::TZipArchiver;

constexpr std::size_t kMaxAppNameBytes = 200;

// A new file beside the backup, ours alone (made with O_EXCL, never through a link), that
// becomes the backup only once it is whole. Returns its path, or empty with `reason` set.
std::string CreateTemporaryFile(const std::string& path, std::string& reason) {
    const std::optional<std::string> temporary =
        CreateUniqueFile(path + std::string(kPartialWriteMarker));
    if (!temporary) {
        reason = std::strerror(errno);
        return {};
    }
    return *temporary;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryBackup {
  public:
    explicit TemporaryBackup(std::string path) : path_(std::move(path)) {}
    ~TemporaryBackup() {
        if (!path_.empty()) RemoveFileEntry(path_);
    }
    TemporaryBackup(const TemporaryBackup&) = delete;
    TemporaryBackup& operator=(const TemporaryBackup&) = delete;
    const std::string& Path() const { return path_; }
    // The old backup is replaced in one step; false (errno set) when it cannot be.
    bool RenameTo(const std::string& target) {
        if (!MoveReplacing(path_, target)) return false;
        path_.clear();
        return true;
    }

  private:
    std::string path_;
};

bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path.starts_with(prefix) || path + "/" == prefix;
}

// A mask that names only things below the installation folder. A single leading "\" means
// "from the top of the folder" to the engine, as it did for the masks of Windows action lists.
bool MaskStaysInside(const std::string& mask) {
    if (mask.size() > 1 && mask[0] == '\\' && mask[1] != '\\' && mask[1] != '/')
        return StaysInside(std::string_view(mask).substr(1));
    return StaysInside(mask);
}

}  // namespace

std::string PlainFileName(const std::string& appName) {
    std::string name;
    for (const char c : appName) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe = c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
        name += unsafe ? '_' : c;
    }
    // No ".." anywhere: the name stays one plain name whatever the caller joins to it.
    for (std::size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at))
        name[at] = '_';
    if (name.size() > kMaxAppNameBytes) {
        std::size_t cut = kMaxAppNameBytes;
        // Never cut a UTF-8 sequence in half.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

std::string BackupArchivePath(const std::string& tempFolder, const std::string& appName) {
    return tempFolder + PlainFileName(appName) + "_save.zip";
}

StepOutcome SaveCurrentVersion(const std::vector<std::string>& masks, const BackupPlace& place,
                               ArchiveJobMonitor& monitor) {
    StepFailures failures(monitor);
    const std::string path = BackupArchivePath(place.TempFolder, place.AppName);
    const std::string archiveName = Quoted(path);

    std::string reason;
    TemporaryBackup temporary(CreateTemporaryFile(path, reason));
    if (temporary.Path().empty()) {
        failures.Fail("Cannot create the backup archive " + archiveName + ": " + reason);
        return failures.Outcome();
    }

    TZipArchiver archiver;
    std::string currentFile;  // the file being compressed, for errors that do not name it
    ConnectEngineEvents(
        archiver, monitor, failures,
        [](const std::string& file, const std::string& message) {
            return message.find(file) != std::string::npos ? message
                                                           : Quoted(file) + ": " + message;
        },
        [&archiveName](const std::string&, const std::string& reason) {
            return "Cannot write the backup archive " + archiveName + ": " + reason;
        });
    archiver.OnFileProgress = [&currentFile](rw::archive::TZABaseArchiver&, const std::string& file,
                                             double, rw::archive::TZAProcessOperation,
                                             rw::archive::TZAProgressPhase phase, bool&) {
        if (phase == rw::archive::ppStart) currentFile = file;
    };
    // The downloads of this upgrade are no part of the installed version.
    archiver.OnConfirmProcessFile = [&place](rw::archive::TZABaseArchiver&, const std::string& file,
                                             rw::archive::TZAProcessOperation, bool& confirm) {
        if (IsBelow(file, place.StagingFolder)) confirm = false;
    };

    try {
        archiver.FileName = temporary.Path();
        archiver.OpenArchiveWithMode(rw::archive::kModeCreate);
        archiver.SetCompressionLevel(rw::archive::clMax);
        archiver.BaseDir = place.ExeDir;
    } catch (const std::exception& error) {
        failures.Fail("Cannot create the backup archive " + archiveName + ": " + error.what());
        return failures.Outcome();
    }

    for (const std::string& mask : masks) {
        monitor.ShowItem(mask);
        if (monitor.StopRequested()) continue;
        if (mask.empty()) continue;  // names nothing
        if (!MaskStaysInside(mask)) {
            failures.Fail("The backup mask " + Quoted(mask) +
                          " leads outside the installation folder");
            continue;
        }
        currentFile.clear();
        try {
            archiver.AddFiles(mask, rw::archive::kDefaultSearchAttr, {});
        } catch (const std::exception& error) {
            // Errors the engine raises instead of reporting them: the archive's own writes,
            // reads of a source file. The commit has been rolled back.
            std::string text = archiveName + ": " + error.what();
            if (!currentFile.empty()) text += " (while adding " + Quoted(currentFile) + ")";
            failures.Fail(text);
        }
    }
    archiver.CloseArchive();
    if (failures.Failed() || monitor.StopRequested()) return failures.Outcome();
    // Only a whole backup that is on the disk replaces the previous one: the engine's own
    // flush reports nothing, so a backup a crash could cut short is caught here.
    const int injected = place.InjectFlushFault ? place.InjectFlushFault() : 0;
    if (injected != 0 || !SyncFile(temporary.Path())) {
        if (injected != 0) errno = injected;
        failures.Fail("Cannot write the backup archive " + archiveName + ": " +
                      std::strerror(errno));
    } else if (!temporary.RenameTo(path)) {
        failures.Fail("Cannot write the backup archive " + archiveName + ": " +
                      std::strerror(errno));
    }
    return failures.Outcome();
}

