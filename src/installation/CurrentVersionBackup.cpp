#include "installation/CurrentVersionBackup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>

#include "archive/ZipArchiver.h"
#include "platform/DurableFiles.h"
#include "platform/FileEntries.h"
#include "platform/Files.h"
#include "installation/ArchiveStepEvents.h"
#include "release/RelativePaths.h"

namespace {

using rw::archive::TZipArchiver;

constexpr std::size_t kMaxAppNameBytes = 200;
constexpr const char* kBackupSuffix = "_save.zip";

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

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

// The backup folder, made for its owner alone when missing; empty when it is usable, else why
// not. A link in its place is refused: the backup must not be written elsewhere.
std::string PrepareBackupFolder(const std::string& folder) {
    if (!MakeFolder(folder, 0700) && errno != EEXIST)
        return "Cannot make the backup folder " + Quoted(folder) + ": " + std::strerror(errno);
    const std::optional<TEntryStatus> status = EntryStatus(WithoutSlash(folder));
    if (!status || status->kind != TEntryKind::Folder)
        return "Cannot use the backup folder " + Quoted(folder) + ": it is not a folder";
    return {};
}

// Keeps the application's newest backups, the one just written among them; a backup that
// cannot be removed stays, since the upgrade must not fail for it.
void RemoveOldBackups(const BackupPlace& place) {
    const std::string prefix = PlainFileName(place.AppName) + "_";
    const std::optional<std::vector<std::string>> names = FolderEntryNames(place.BackupFolder);
    if (!names) return;
    std::vector<std::pair<std::int64_t, std::string>> backups;
    for (const std::string& name : *names) {
        if (!name.starts_with(prefix) || !name.ends_with(kBackupSuffix)) continue;
        const std::optional<TEntryStatus> status = EntryStatus(place.BackupFolder + name);
        if (status && status->kind == TEntryKind::File)
            backups.emplace_back(status->modifiedNanoseconds, name);
    }
    std::sort(backups.begin(), backups.end(), std::greater<>());
    const std::size_t keep = static_cast<std::size_t>(std::max(place.Keep, 1));
    for (std::size_t i = keep; i < backups.size(); ++i)
        RemoveFileEntry(place.BackupFolder + backups[i].second);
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

std::string BackupArchivePath(const std::string& backupFolder, const std::string& appName,
                              const std::string& version) {
    return backupFolder + PlainFileName(appName) + "_" + PlainFileName(version) + "_save.zip";
}

StepOutcome SaveCurrentVersion(const std::vector<std::string>& masks, const BackupPlace& place,
                               ArchiveJobMonitor& monitor) {
    StepFailures failures(monitor);
    const std::string path = BackupArchivePath(place.BackupFolder, place.AppName, place.Version);
    const std::string archiveName = Quoted(path);
    if (std::string fault = PrepareBackupFolder(place.BackupFolder); !fault.empty()) {
        failures.Fail(fault);
        return failures.Outcome();
    }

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
        if (IsBelow(file, place.StagingFolder) || IsBelow(file, place.BackupFolder))
            confirm = false;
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
    } else {
        RemoveOldBackups(place);
    }
    return failures.Outcome();
}

