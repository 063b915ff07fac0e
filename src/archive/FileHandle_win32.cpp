// FileHandle on Windows: the descriptor is the C runtime's, wrapped around a handle that
// shares reading, writing and deleting, so files behave as they do elsewhere while open.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include "archive/FileHandle.h"
#include "archive/FileSystem.h"
#include "archive/NameEncoding.h"
#include "archive/ZAException.h"

namespace rw::archive {
namespace {

// Sharing deletion lets RemoveFile or a rename succeed while a FileHandle still has the file open.
// Without it such a call would be refused with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The writers' lock covers one byte far beyond any content, so it never refuses a reader.
constexpr DWORD kLockOffsetHigh = 0x40000000;
// 100-ns steps between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// wchar_t is 16 bits wide on Windows, so each UTF-16 unit is copied one for one and a surrogate
// pair stays two units.
std::wstring Wide(const std::string& path) {
    const std::u16string units = Utf8ToUtf16(path);
    return std::wstring(units.begin(), units.end());
}

// Gives the system's own text for an error code, or "error 5" style text when the system has none
// for it.
std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of a buffer of its own in
    // text, hence the cast and the LocalFree below. On failure length is 0 and text stays null,
    // which leaves units empty and LocalFree with nothing to do.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string units(text, text + length);
    LocalFree(text);
    std::string message = Utf16ToUtf8(units);
    // System texts end in a full stop and a line break. "Access is denied.\r\n" becomes "Access is
    // denied", which fits inside a longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

// Call it straight after the failed system call: the reason is read from GetLastError, which a
// later call may overwrite.
[[noreturn]] void Fail(const char* what) {
    throw EZAFileError(std::string(what) + ": " + SystemMessage(GetLastError()));
}

// The handle is only borrowed. The descriptor still owns it, so it must not be passed to
// CloseHandle.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The descriptor that owns the handle; closes the handle when none can be made.
int AdoptHandle(HANDLE handle) {
    // On success the descriptor takes the handle over, and _close(fd) closes both. Closing the raw
    // handle as well would be a double close.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

// Splits a 64-bit offset into the two halves the system takes: 0x100000005 gives Offset 5 and
// OffsetHigh 1. These handles are opened without FILE_FLAG_OVERLAPPED, so a call given this
// structure still waits for its result and merely starts at that offset.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// ReadFile and WriteFile take a 32-bit count, so longer transfers go in pieces of 1 GiB. 2.5 GiB
// takes at least three calls.
constexpr DWORD kLargestPiece = 1u << 30;

}  // namespace

// All or nothing: false when the file ends before count bytes, though the front of out may be
// filled by then. position_ is not touched, and a count of 0 succeeds without a system call.
bool FileHandle::ReadAt(std::uint8_t* out, std::size_t count, std::uint64_t offset) const {
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD got = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, kLargestPiece));
        // A call that succeeds with no bytes must end the loop too, or count would never fall.
        if (!ReadFile(HandleOf(fd_), out, piece, &got, &at) || got == 0) return false;
        out += got;
        offset += got;
        count -= got;
    }
    return true;
}

// The order matters: open without cutting, take the lock, read the size, then cut. Once handle
// exists, each early return closes the descriptor through its destructor, which also gives up the
// lock.
std::optional<FileHandle> FileHandle::Open(const std::string& path, FileAccess access,
                                           bool exclusive, std::string* errorText) {
    const auto failWith = [&](DWORD error) -> std::optional<FileHandle> {
        if (errorText) *errorText = SystemMessage(error);
        return std::nullopt;
    };
    if (!FitsFileSystem(path)) return failWith(ERROR_INVALID_NAME);
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses a folder with a plain "access
    // denied"; asking first gives a clearer reason. INVALID_FILE_ATTRIBUTES has all bits set, the
    // folder bit included, so it has to be ruled out before the bit is tested.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failWith(ERROR_DIRECTORY);
    const DWORD rights = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // OPEN_ALWAYS creates a missing file but keeps the content of an existing one. CREATE_ALWAYS
    // would empty it before the lock is tried.
    const DWORD disposition = access == FileAccess::CreateReadWrite ? OPEN_ALWAYS : OPEN_EXISTING;
    const HANDLE raw = CreateFileW(Wide(path).c_str(), rights, kShareAll, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return failWith(GetLastError());
    const int fd = AdoptHandle(raw);
    // AdoptHandle has already closed raw. The C runtime reports this failure through errno, so
    // GetLastError would not tell the reason and a fixed code is used.
    if (fd < 0) return failWith(ERROR_TOO_MANY_OPEN_FILES);
    FileHandle handle(fd);
    if (exclusive) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        // A second writer fails at once instead of waiting. The high half 0x40000000 puts the
        // locked byte at offset 2^62, and the system allows locks beyond the end of a file.
        if (!LockFileEx(raw, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return failWith(GetLastError());
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(raw, &size)) return failWith(GetLastError());
    // Cut only once the lock is held, so another writer's file is never cut.
    if (access == FileAccess::CreateReadWrite && size.QuadPart > 0) {
        LARGE_INTEGER start{};
        // SetEndOfFile cuts at the handle's file pointer, so the pointer has to be moved to 0
        // first.
        if (!SetFilePointerEx(raw, start, nullptr, FILE_BEGIN) || !SetEndOfFile(raw))
            return failWith(GetLastError());
        size.QuadPart = 0;
    }
    if (exclusive) handle.KeepSize(static_cast<std::uint64_t>(size.QuadPart));
    return handle;
}

// CREATE_NEW tests for the name and creates the file in one step, so two processes can't both get
// the same name. path is changed only on success.
std::optional<FileHandle> FileHandle::CreateUnique(const std::string& folder,
                                                   const std::string& prefix, std::string& path) {
    if (!FitsFileSystem(folder) || !FitsFileSystem(prefix)) return std::nullopt;
    // The generator is not safe for use from several threads at once, so each thread has its own,
    // seeded on first use.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string base = folder;
    // An empty folder becomes "/", the root of the current drive, and not the current folder.
    if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + prefix;
        for (int i = 0; i < 6; ++i) name += kDigits[random() % 36];
        const HANDLE raw = CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                       nullptr);
        if (raw == INVALID_HANDLE_VALUE) {
            // Only a name already taken is worth another try. Other errors, such as a missing
            // folder, would come back each time.
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return std::nullopt;
        }
        const int fd = AdoptHandle(raw);
        if (fd < 0) return std::nullopt;
        path = name;
        FileHandle handle(fd);
        handle.KeepSize(0);
        return handle;
    }
    return std::nullopt;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(other.fd_), position_(other.position_), soleWriter_(other.soleWriter_), size_(other.size_) {
    // -1 marks a handle that owns nothing, so the destructor of the moved-from object leaves the
    // descriptor open for its new owner.
    other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = other.fd_;
        position_ = other.position_;
        soleWriter_ = other.soleWriter_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::_close(fd_);
}

// A sole writer answers from size_, which Write and Truncate keep current, and saves a system
// call. Otherwise the size is asked for anew, as others may change the file.
std::uint64_t FileHandle::Size() const {
    if (soleWriter_) return size_;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd_), &size)) Fail("Cannot read file size");
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Returns fewer bytes than asked for only at the end of the file or for a range outside the
// offsets allowed. Other errors throw before position_ is changed.
std::size_t FileHandle::Read(void* buffer, std::size_t count) {
    constexpr std::uint64_t kLastOffset = static_cast<std::uint64_t>(INT64_MAX);
    // File offsets are signed 64-bit numbers in the system. Comparing count with what is left,
    // instead of adding it to position_, keeps the test itself from overflowing.
    if (position_ > kLastOffset || count > kLastOffset - position_) return 0;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        OVERLAPPED at = At(position_ + done);
        DWORD got = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, kLargestPiece));
        if (!ReadFile(HandleOf(fd_), out + done, piece, &got, &at)) {
            // A read given an explicit offset at or past the end fails with this code instead of
            // succeeding with 0 bytes, so it counts as the normal end.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            Fail("Read error");
        }
        if (got == 0) break;
        done += got;
    }
    position_ += done;
    return done;
}

// Leaves position_ alone, so a later Read or Write goes on where it was. After false, part of the
// data may already be in the file.
bool FileHandle::WriteAt(const std::uint8_t* data, std::size_t count,
                         std::uint64_t offset) const {
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD put = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, kLargestPiece));
        if (!WriteFile(HandleOf(fd_), data, piece, &put, &at) || put == 0) return false;
        data += put;
        offset += put;
        count -= put;
    }
    return true;
}

std::size_t FileHandle::Write(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        OVERLAPPED at = At(position_ + done);
        DWORD put = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, kLargestPiece));
        if (!WriteFile(HandleOf(fd_), in + done, piece, &put, &at)) {
            const DWORD error = GetLastError();
            // A full disk is returned as a short count; other errors throw.
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
                errno = ENOSPC;  // the caller asks errno why the write came short
                break;
            }
            Fail("Write error");
        }
        if (put == 0) break;
        done += put;
    }
    position_ += done;
    // size_ grows only when the write passes the old end. With size_ 100, 10 bytes at 95 make it
    // 105, while 10 bytes at 50 leave it.
    if (soleWriter_ && position_ > size_) size_ = position_;
    return done;
}

void FileHandle::Truncate(std::uint64_t size) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // Moving the file pointer does not disturb Read and Write, which pass their own offsets. A
    // size beyond the present end lengthens the file.
    if (!SetFilePointerEx(HandleOf(fd_), end, nullptr, FILE_BEGIN) || !SetEndOfFile(HandleOf(fd_)))
        Fail("Cannot truncate file");
    size_ = size;
}

void FileHandle::Flush() { FlushFileBuffers(HandleOf(fd_)); }

// Unix time 1 becomes 116444736010000000. The null argument leaves the creation time as it is;
// access and write time both get the new value.
void FileHandle::SetModified(std::int64_t unixTime) {
    const std::int64_t ticks = unixTime * 10000000 + kUnixEpochInFileTime;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SetFileTime(HandleOf(fd_), nullptr, &time, &time);
}

// Windows keeps one of the mode's bits: the owner's write permission, as the read-only mark.
void FileHandle::SetMode(std::uint32_t mode) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(HandleOf(fd_), FileBasicInfo, &info, sizeof info)) return;
    // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it is taken out before other bits are
    // combined.
    DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if ((mode & kModeOwnerWrite) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    } else {
        attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }
    // An attribute value of 0 tells the system to change nothing. A file whose one attribute was
    // read-only would then stay read-only, so NORMAL stands for "none".
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    SetFileInformationByHandle(HandleOf(fd_), FileBasicInfo, &info, sizeof info);
}

// Windows stores no Unix mode, so one of three fixed values is made up from the attributes.
std::uint32_t FileHandle::Mode() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(HandleOf(fd_), &info)) Fail("Cannot read file status");
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 040755;
    return readOnly ? 0100444 : 0100644;
}

// Volume serial number and file index, the same numbers StatHandle stores as device and inode, so
// both sources can be compared. The index halves 1 and 2 join to 0x100000002.
std::pair<std::uint64_t, std::uint64_t> FileHandle::Identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(HandleOf(fd_), &info)) Fail("Cannot read file status");
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace rw::archive
