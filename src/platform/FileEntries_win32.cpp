/*
 * Carries out the entry operations through the wide-character Win32 API, converting each path with
 * ToWide. Where a failed call is reported through errno, ErrnoFromLastError runs before any
 * cleanup, because a later call can replace the last error. Both status queries end in StatusOf,
 * which builds kinds and permission bits out of file attributes. Unique names are found by trying
 * RandomSuffix until a create call succeeds.
 */
#include "platform/FileEntries.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "platform/WideText.h"

namespace {

// 100-ns steps between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// Opening with full sharing lets others go on reading, writing, renaming or deleting the file
// while its handle is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEntryStatus StatusOf(DWORD attributes, std::uint64_t size, const FILETIME& modified,
                      bool linkItself) {
    TEntryStatus status;
    // This test comes first because a link to a folder carries the directory attribute as well.
    // With linkItself false the attribute is ignored and the entry counts as a folder or file.
    if (linkItself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status.kind = TEntryKind::Link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = TEntryKind::Folder;
    } else {
        status.kind = TEntryKind::File;
    }
    status.size = status.kind == TEntryKind::File ? size : 0;
    // The bits are made up from the one attribute that matters: folders get 0777, read-only
    // entries 0444 and others 0666.
    status.permissions = status.kind == TEntryKind::Folder           ? 0777
                         : (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444
                                                                       : 0666;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(modified.dwHighDateTime) << 32) | modified.dwLowDateTime;
    // Both values count 100-ns steps, so the difference times 100 is nanoseconds:
    // 116444736010000000 is 10000000 steps past the epoch, which gives 1000000000, one second into
    // 1970.
    status.modifiedNanoseconds = (ticks - kUnixEpochInFileTime) * 100;
    return status;
}

// The generator is seeded once per thread, so threads share no state and need no lock. The suffix
// reserves nothing: callers must create the entry in a way that fails when the name is taken.
std::string RandomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kDigits[random() % 36];
    return suffix;
}

// Returning false lets callers write "call succeeded || Fail()", which sets errno only when the
// call failed.
bool Fail() {
    ErrnoFromLastError();
    return false;
}

}  // namespace

std::optional<TEntryStatus> EntryStatus(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
        ErrnoFromLastError();
        return std::nullopt;
    }
    // The size arrives in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return StatusOf(data.dwFileAttributes, size, data.ftLastWriteTime, true);
}

std::optional<TEntryStatus> FollowedEntryStatus(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened. Links are followed because
    // FILE_FLAG_OPEN_REPARSE_POINT is not given.
    const HANDLE handle = CreateFileW(ToWide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ErrnoFromLastError();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    if (!known) ErrnoFromLastError();
    CloseHandle(handle);
    if (!known) return std::nullopt;
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return StatusOf(info.dwFileAttributes, size, info.ftLastWriteTime, false);
}

std::optional<std::vector<std::string>> FolderEntryNames(const std::string& folder) {
    std::wstring pattern = ToWide(folder);
    // The separator is added only where one is lacking, so a folder given with or without a
    // trailing slash yields the same search.
    if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'/';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        ErrnoFromLastError();
        return std::nullopt;
    }
    std::vector<std::string> names;
    // FindFirstFileW has already filled in the first entry, so the body runs before FindNextFileW
    // asks for another.
    do {
        const std::string name = FromWide(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Windows has no permission bits on folders: every folder is made as the system makes them.
bool MakeFolder(const std::string& path, std::uint32_t) {
    return CreateDirectoryW(ToWide(path).c_str(), nullptr) != 0 || Fail();
}

bool MakePrivateFolder(const std::string& path) { return MakeFolder(path, 0700); }

std::optional<std::string> MakeUniqueFolder(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + RandomSuffix();
        if (CreateDirectoryW(ToWide(path).c_str(), nullptr)) return path;
        // Only a name collision is worth another try; a missing parent, for example, would fail
        // the same way each time. The last error is still that of CreateDirectoryW when the loop
        // ends.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ErrnoFromLastError();
    return std::nullopt;
}

bool RemoveFileEntry(const std::string& path) {
    const std::wstring wide = ToWide(path);
    // These are the attributes of the entry itself, not of a link's target. If they cannot be
    // read, control falls through to DeleteFileW, which then supplies the error.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A link to a folder is removed as a folder; the folder it names stays.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return RemoveDirectoryW(wide.c_str()) != 0 || Fail();
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return false;
    }
    return DeleteFileW(wide.c_str()) != 0 || Fail();
}

bool RemoveEmptyFolder(const std::string& path) {
    return RemoveDirectoryW(ToWide(path).c_str()) != 0 || Fail();
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's parameters.
    return CreateHardLinkW(ToWide(path).c_str(), ToWide(existing).c_str(), nullptr) != 0 || Fail();
}

bool SetPermissions(const std::string& path, std::uint32_t permissions) {
    const std::wstring wide = ToWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
    // Only the read-only attribute follows the owner's write bit, and the rest are kept: 0444 sets
    // it on a file and 0644 clears it. A folder never gains it.
    DWORD changed = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if ((permissions & 0200) == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        changed |= FILE_ATTRIBUTE_READONLY;
    if (changed == attributes) return true;
    // Clearing the only attribute leaves 0, and FILE_ATTRIBUTE_NORMAL is how the API expresses a
    // file with no others set.
    return SetFileAttributesW(wide.c_str(), changed == 0 ? FILE_ATTRIBUTE_NORMAL : changed) != 0 ||
           Fail();
}

std::optional<std::string> CreateUniqueFile(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + RandomSuffix();
        // CREATE_NEW checks and creates in one step, so two callers that draw the same suffix
        // cannot both get the file.
        const HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    ErrnoFromLastError();
    return std::nullopt;
}

bool CreateNewFile(const std::string& path, std::string_view bytes) {
    const std::wstring wide = ToWide(path);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail();
    bool written = true;
    while (written && !bytes.empty()) {
        DWORD put = 0;
        // WriteFile counts in 32 bits, so a long buffer goes out in pieces of at most 1 GiB; 2.5
        // GiB takes at least three rounds.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        written = WriteFile(file, bytes.data(), piece, &put, nullptr) != 0;
        bytes.remove_prefix(put);
    }
    if (!written) ErrnoFromLastError();
    // Saved because closing and deleting may disturb errno. The file was opened without sharing,
    // so its handle has to be closed before DeleteFileW can remove it.
    const int error = errno;
    if (!CloseHandle(file) || !written) {
        DeleteFileW(wide.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool MeansDiskFull(int error) { return error == ENOSPC || error == EFBIG; }

std::optional<std::string> ResolvedPath(const std::string& path) {
    const HANDLE handle = CreateFileW(ToWide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ErrnoFromLastError();
        return std::nullopt;
    }
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed with the terminator. A 300-character path thus returns 301, and the second call gets
    // 302.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    // Zero means the call failed. A length that still does not fit means the path grew between the
    // two calls.
    if (length == 0 || length >= buffer.size()) return std::nullopt;
    std::wstring_view resolved(buffer.data(), length);
    // The extended-length prefix is cut off, so \\?\C:\data becomes C:\data.
    if (resolved.starts_with(L"\\\\?\\")) resolved.remove_prefix(4);
    return FromWidePath(resolved);
}
