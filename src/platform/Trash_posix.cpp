#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Trash folders hold other people's deleted names: private to the user.
constexpr mode_t TrashMode = 0700;

std::optional<dev_t> DeviceOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

// The deepest existing folder of the path, so a trash not yet made still has a volume.
std::optional<dev_t> DeviceOfNearest(fs::path path) {
    for (;;) {
        if (auto device = DeviceOf(path)) return device;
        if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
        path = path.parent_path();
    }
}

fs::path HomeTrash() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome == '/') return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') return {};
    return fs::path(home) / ".local/share/Trash";
}

// The top folder of the volume that holds the path.
fs::path MountTop(const fs::path& path, dev_t device) {
    fs::path top = path;
    while (top.has_parent_path() && top.parent_path() != top) {
        const auto parent = DeviceOf(top.parent_path());
        if (!parent || *parent != device) break;
        top = top.parent_path();
    }
    return top;
}

// Makes the trash and its two folders where missing. A folder that is a link or belongs to
// someone else is refused: its owner could read or swap what we put there.
bool MakePrivateFolders(const fs::path& trash) {
    for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
        if (::mkdir(folder.c_str(), TrashMode) != 0 && errno != EEXIST) return false;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            return false;
        }
    }
    return true;
}

bool MakeHomeTrash(const fs::path& home) {
    std::error_code ignored;
    fs::create_directories(home.parent_path(), ignored);  // the data home may not exist yet
    return MakePrivateFolders(home);
}

// A volume's shared .Trash is used only when it is a real sticky folder, as the desktop
// rule demands, so another user cannot plant a link there.
std::optional<fs::path> VolumeTrash(const fs::path& top) {
    const std::string uid = std::to_string(::geteuid());
    struct stat shared {};
    const fs::path sharedTrash = top / ".Trash";
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0 && MakePrivateFolders(sharedTrash / uid)) {
        return sharedTrash / uid;
    }
    const fs::path ownTrash = top / (".Trash-" + uid);
    if (MakePrivateFolders(ownTrash)) return ownTrash;
    return std::nullopt;
}

std::string PercentEncoded(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("/-_.~").find(c) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

// The name in the trash for one attempt: the base name, a number after it from the second
// attempt on, cut where needed so that the name with ".trashinfo" still fits in a folder
// entry. The cut never splits a UTF-8 sequence.
std::string TrashName(const std::string& base, int attempt) {
    constexpr size_t MaxEntryName = 255;
    constexpr std::string_view InfoSuffix = ".trashinfo";
    const std::string number = attempt == 1 ? "" : "." + std::to_string(attempt);
    size_t keep = std::min(base.size(), MaxEntryName - InfoSuffix.size() - number.size());
    while (keep < base.size() && keep > 0 &&
           (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return base.substr(0, keep) + number;
}

// Moves the path into the trash folder; the info file is created first with O_EXCL, which
// reserves the name against other programs trashing at the same moment.
bool MoveInto(const fs::path& trash, const fs::path& path, const std::string& recordedPath) {
    const std::string base = path.filename().string();
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncoded(recordedPath) + "\nDeletionDate=" + date + "\n";

    constexpr int MaxAttempts = 10000;
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        const std::string name = TrashName(base, attempt);
        const fs::path infoPath = trash / "info" / (name + ".trashinfo");
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = WriteAll(fd, info);
        ::close(fd);
        const fs::path target = trash / "files" / name;
        struct stat existing {};
        const bool taken = ::lstat(target.c_str(), &existing) == 0;
        if (written && !taken && ::rename(path.c_str(), target.c_str()) == 0) return true;
        ::unlink(infoPath.c_str());
        if (!taken) return false;  // the move itself failed; another name will not help
    }
    return false;
}

bool MoveToTrash(const fs::path& path, const fs::path& volumeTop) {
    const auto device = DeviceOf(path);
    if (!device) return false;

    const fs::path home = HomeTrash();
    if (!home.empty() && DeviceOfNearest(home) == device && MakeHomeTrash(home) &&
        MoveInto(home, path, path.string())) {
        return true;
    }
    const fs::path top = volumeTop.empty() ? MountTop(path, *device) : volumeTop;
    if (auto trash = VolumeTrash(top)) {
        // A volume's trash records paths relative to the volume, so it survives remounts.
        return MoveInto(*trash, path, path.lexically_relative(top).string());
    }
    return false;
}

}  // namespace

bool MoveToTrashOrDelete(const std::string& path, const std::string& volumeTop) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(path).lexically_normal(), error);
    if (error || path.empty()) return false;
    fs::path target = absolute;
    if (!target.has_filename()) target = target.parent_path();  // "dir/" names "dir"
    if (!DeviceOf(target) || target == target.root_path()) return false;

    if (MoveToTrash(target, volumeTop)) return true;
    fs::remove_all(target, error);
    return !error;
}
