// TargetFolder on Windows. The system has no calls relative to an open folder, so each folder
// is held open without sharing deletion, which keeps it from being renamed, removed or
// swapped for a junction while it is held; names below it are then reached by path, and a
// segment that is a reparse point (a link or a junction) is never entered.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>

#include "archive/NameEncoding.h"
#include "archive/PathNames.h"
#include "archive/TargetFolder.h"

namespace rw::archive {
namespace {

std::wstring Wide(std::string_view path) {
    const std::u16string units = Utf8ToUtf16(path);
    return std::wstring(units.begin(), units.end());
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A name for a file that is written and then renamed into place.
std::string TemporaryName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".rw-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 36];
    return name + ".part";
}

// The folder at path held open, when it is a real folder; a reparse point is refused
// unless followLinks (the base is the caller's and may be reached through links).
int OpenFolder(const std::string& path, bool followLinks) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD refused = followLinks ? 0 : FILE_ATTRIBUTE_REPARSE_POINT;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & refused) != 0) {
        CloseHandle(handle);
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

// A single segment: no separator, nothing the system would read differently.
bool IsSegment(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && FitsFileSystem(name);
}

std::optional<FileHandle> CreateFileAt(const std::string& path) {
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return std::nullopt;
    }
    return FileHandle::Adopt(fd);
}

// The path of the folder held by fd, as the system now names it.
std::string PathOf(int fd) {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(HandleOf(fd), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(HandleOf(fd), buffer.data(),
                                           static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= buffer.size()) return {};
    std::wstring_view path(buffer.data(), length);
    if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
    return WithTrailingSlash(ToSlashes(Utf16ToUtf8(std::u16string(path.begin(), path.end()))));
}

}  // namespace

std::optional<TargetFolder> TargetFolder::OpenBase(const std::string& base, bool create) {
    if (!FitsFileSystem(base)) return std::nullopt;
    int fd = OpenFolder(base, true);
    if (fd < 0 && create && CreateFolders(base)) fd = OpenFolder(base, true);
    if (fd < 0) return std::nullopt;
    return TargetFolder(fd);
}

std::optional<TargetFolder> TargetFolder::OpenChild(const std::string& segment,
                                                    bool create) const {
    if (!IsSegment(segment)) return std::nullopt;
    const std::string path = PathOf(fd_) + segment;
    if (path.size() == segment.size()) return std::nullopt;
    int fd = OpenFolder(path, false);
    if (fd < 0 && create && GetFileAttributesW(Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
        (CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS))
        fd = OpenFolder(path, false);
    if (fd < 0) return std::nullopt;
    return TargetFolder(fd);
}

TargetFolder::TargetFolder(TargetFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TargetFolder& TargetFolder::operator=(TargetFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TargetFolder::~TargetFolder() {
    if (fd_ >= 0) ::_close(fd_);
}

std::optional<FileStatus> TargetFolder::StatEntry(const std::string& name) const {
    if (!IsSegment(name)) return std::nullopt;
    return StatEntryAt(PathOf(fd_) + name);
}

std::optional<FileHandle> TargetFolder::CreateNew(const std::string& name) const {
    if (!IsSegment(name)) return std::nullopt;
    return CreateFileAt(PathOf(fd_) + name);
}

std::optional<FileHandle> TargetFolder::CreateTemporary(std::string& name) const {
    const std::string folder = PathOf(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName();
        if (auto file = CreateFileAt(folder + name)) return file;
        if (GetLastError() != ERROR_FILE_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

bool TargetFolder::Replace(const std::string& from, const std::string& to) const {
    if (!IsSegment(from) || !IsSegment(to)) return false;
    const std::string folder = PathOf(fd_);
    // A read-only file at `to` would refuse the move: an archive item replaces it anyway.
    const std::wstring target = Wide(folder + to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return MoveFileExW(Wide(folder + from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool TargetFolder::Remove(const std::string& name) const {
    return IsSegment(name) && DeleteFileW(Wide(PathOf(fd_) + name).c_str()) != 0;
}

bool TargetFolder::MakeLink(const std::string& target, const std::string& name) const {
    if (!FitsFileSystem(target) || !IsSegment(name)) return false;
    const std::string folder = PathOf(fd_);
    std::wstring wideTarget = Wide(target);
    for (wchar_t& c : wideTarget)
        if (c == L'/') c = L'\\';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryName();
        // Needs the privilege or developer mode; without it the item cannot be made.
        if (!CreateSymbolicLinkW(Wide(folder + temporary).c_str(), wideTarget.c_str(),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        if (Replace(temporary, name)) return true;
        Remove(temporary);
        return false;
    }
    return false;
}

}  // namespace rw::archive
