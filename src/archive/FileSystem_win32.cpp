// The engine's file-system services on Windows, through the wide-character calls.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "archive/FileSystem.h"
#include "archive/NameEncoding.h"
#include "archive/PathNames.h"

namespace rw::archive {
namespace {

// 100-ns steps between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// The conversion each path goes through on its way to a system call; Narrow is the way back.
std::wstring Wide(std::string_view path) {
    const std::u16string units = Utf8ToUtf16(path);
    return std::wstring(units.begin(), units.end());
}

// ToSlashes is applied to names from the system so that the code here can split and compare paths
// by "/" alone.
std::string Narrow(std::wstring_view wide) {
    return ToSlashes(Utf16ToUtf8(std::u16string(wide.begin(), wide.end())));
}

// The high half is widened before the shift, which would otherwise lose it. The division drops
// fractions of a second: 116444736015000000 gives 1.
std::time_t UnixTime(const FILETIME& time) {
    const std::int64_t ticks =
        (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::time_t>((ticks - kUnixEpochInFileTime) / 10000000);
}

// The kAttr bits have the same numbers as the system's own attributes, so the word is masked and
// not translated: 0x2021 becomes 0x21. Both callers' data arrive through StatHandle.
FileStatus StatusFrom(DWORD attributes, std::uint64_t size, const FILETIME& modified,
                      std::uint64_t device, std::uint64_t index, bool isLink) {
    FileStatus status;
    status.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.isRegular = !status.isFolder;
    status.isLink = isLink;
    status.size = status.isRegular ? size : 0;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The same three values that FileHandle::Mode gives, so a file has one mode whether asked by
    // path or by handle.
    status.mode = status.isFolder ? 040755 : readOnly ? 0100444 : 0100644;
    // Replaces the value above for a link. The folder flag and the size still come from whatever
    // the handle opened.
    if (isLink) status.mode = kModeLink | 0777;
    status.modified = UnixTime(modified);
    status.device = device;
    status.inode = index;
    // The system's own attribute word: read-only, hidden, system, folder, archive.
    status.attributes = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrFolder |
                                      kAttrArchive);
    return status;
}

// Status through an open handle: flags decide whether a reparse point is followed.
std::optional<FileStatus> StatHandle(const std::wstring& path, DWORD flags, bool isLink) {
    // FILE_READ_ATTRIBUTES asks for no access to the content, so a file others hold open can still
    // be described. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all. With flags 0 a
    // link is followed, and a dangling one fails to open and gives nullopt.
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // The result is kept so that the handle is closed on success and on failure alike.
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return StatusFrom(info.dwFileAttributes,
                      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      info.ftLastWriteTime, info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      isLink);
}

// INVALID_FILE_ATTRIBUTES has all bits set and would pass the bit test, so it is ruled out first.
// Junctions are reparse points too and count as links here.
bool IsReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Names the system would read as another file or a device: "CON", "nul.txt", "COM1".
bool IsDeviceName(std::string_view segment) {
    // Only the part before the first dot counts, less the blanks at its end: "nul.tar.gz" gives
    // "nul" and "aux .txt" gives "aux". Without a dot the whole segment is taken.
    std::string stem(segment.substr(0, segment.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // Upper case for ASCII letters only, independent of the locale: 'c' is 99 and becomes 67, 'C'.
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$")
        return true;
    // Exactly one digit from 1 to 9 must follow, so "COM1" is a device while "COM0" and "COM10"
    // are not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

// The system drops trailing dots and blanks of a segment, reads ':' as the start of a stream
// name and a few names as devices: such a path would reach another file than it names. A
// mask's segment with a wildcard ("*.") names no file itself.
bool FitsFileSystem(std::string_view path) {
    std::size_t start = 0;
    // The colon of a drive is allowed only as the second character; further on it is refused.
    // "C:/a" fits, "a/b:c" does not.
    if (path.size() >= 2 && path[1] == ':') start = 2;
    // Each round takes one segment, and ++i steps over the separator that end stopped at. "a/b."
    // yields "a" from 0 to 1, then "b." from 2 to 4, which is refused. An empty path has no
    // segment to refuse and fits.
    for (std::size_t i = start; i <= path.size(); ++i) {
        const std::size_t end = std::min(path.find_first_of("/\\", i), path.size());
        const std::string_view segment = path.substr(i, end - i);
        if (!segment.empty() && segment != "." && segment != "..") {
            const bool wildcard = segment.find_first_of("*?") != std::string_view::npos;
            if (!wildcard && (segment.back() == '.' || segment.back() == ' ')) return false;
            if (IsDeviceName(segment)) return false;
            for (const char c : segment) {
                // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 letters are
                // negative and would be taken for control characters. A NUL byte is refused here
                // as well.
                if (static_cast<unsigned char>(c) < 0x20 || c == ':') return false;
            }
        }
        i = end;
    }
    return true;
}

std::optional<FileStatus> StatPath(const std::string& path) {
    if (!FitsFileSystem(path)) return std::nullopt;
    const std::wstring wide = Wide(path);
    // These attributes are those of the link itself, the one chance to see that it is a link: the
    // handle opened next follows it and reports the target.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return StatHandle(wide, 0, IsReparsePoint(attributes));
}

std::optional<FileStatus> StatEntryAt(const std::string& path) {
    if (!FitsFileSystem(path)) return std::nullopt;
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link and not its target, so a dangling link still has
    // a status.
    return StatHandle(wide, FILE_FLAG_OPEN_REPARSE_POINT, IsReparsePoint(attributes));
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    if (!FitsFileSystem(path)) return std::nullopt;
    const HANDLE handle =
        CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    // The call returns the length without the NUL when the result fits, and the size needed when
    // it does not. A value not below the buffer's size therefore means "grow and ask again".
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    // 0 is a failure. The second test catches a path that grew longer between the two calls.
    if (length == 0 || length >= buffer.size()) return std::nullopt;
    std::wstring_view result(buffer.data(), length);
    // The system answers in its extended form: "\\?\C:\a" becomes "C:\a".
    if (result.starts_with(L"\\\\?\\")) result.remove_prefix(4);
    std::string resolved = Narrow(result);
    // "C:/" is three characters long and keeps its slash, without which it would mean the drive's
    // current folder.
    if (resolved.size() > 3 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!FitsFileSystem(folder)) return entries;
    const std::string prefix = WithTrailingSlash(ToSlashes(folder));
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(prefix + "*").c_str(), &found);
    // A folder that is not there holds nothing; one that cannot be read is a failure.
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME)
            return entries;
        return std::nullopt;
    }
    // FindFirstFileW has already filled found with the first entry, so the test for more comes at
    // the end.
    do {
        const std::string name = Narrow(found.cFileName);
        if (name == "." || name == "..") continue;
        const std::wstring path = Wide(prefix + name);
        // A link is described by what it points to; a dangling one is left out.
        const bool isLink = IsReparsePoint(found.dwFileAttributes);
        // The search data has neither volume serial number nor file index, and for a link it
        // describes the link. Each entry is therefore opened; one that can't be opened is left
        // out.
        if (auto status = StatHandle(path, 0, isLink)) entries.push_back({name, *status});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorted, so the same folder always gives the same archive.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::string CurrentFolder() {
    // Called with no buffer, it returns the size needed with the NUL; the second call returns the
    // length without it, which is where the view ends.
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, buffer.data());
    return WithTrailingSlash(Narrow(std::wstring_view(buffer.data(), written)));
}

std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    // The longest result is MAX_PATH + 1 characters, so the buffer has one more for the NUL. A
    // length of 0 means failure, and a fixed folder is used.
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    return WithTrailingSlash(length == 0 ? std::string("C:/Windows/Temp")
                                         : Narrow(std::wstring_view(buffer, length)));
}

bool CreateFolders(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(ToSlashes(folder));
    // A bare drive such as "C:" can't be created, so it counts as done without asking whether it
    // exists.
    if (path.empty() || (path.size() == 2 && path[1] == ':')) return true;
    if (!FitsFileSystem(path)) return false;
    // From the deepest existing ancestor down, one step at a time.
    std::size_t existing = path.size();
    DWORD attributes;
    // For "C:/a/b" on an existing drive with neither folder present, existing goes 6, 4, 2 and
    // stops at "C:". The loop below then makes "C:/a" and "C:/a/b".
    while ((attributes = GetFileAttributesW(Wide(path.substr(0, existing)).c_str())) ==
           INVALID_FILE_ATTRIBUTES) {
        const std::size_t slash = path.rfind('/', existing - 1);
        if (slash == std::string::npos || slash == 0) {
            // No ancestor was found, so creation starts with the first segment.
            existing = 0;
            break;
        }
        existing = slash;
    }
    // The whole path was there already: success for a folder, failure for a file of that name.
    if (existing == path.size()) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    for (std::size_t end = path.find('/', existing + 1);; end = path.find('/', end + 1)) {
        const std::string step = path.substr(0, end == std::string::npos ? path.size() : end);
        // A step made by another process meanwhile is accepted. The same code is given for a file
        // of that name, so the attributes are read once more at the end.
        if (!step.empty() && !CreateDirectoryW(Wide(step).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (end == std::string::npos) break;
    }
    attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// DeleteFileW fails for folders and for files marked read-only. A file open through FileHandle is
// no obstacle, since those handles share deletion.
bool RemoveFile(const std::string& path) {
    return FitsFileSystem(path) && DeleteFileW(Wide(path).c_str()) != 0;
}

std::uint32_t ToDosDateTime(std::time_t moment) {
    std::tm local{};
    // The Windows function takes the result first and the moment second, the reverse of
    // localtime_r.
    localtime_s(&local, &moment);
    // tm_year counts from 1900, so 80 is the first year the format can hold. Earlier moments get
    // month 1 and day 1 of year 0, which is 0x00210000.
    if (local.tm_year < 80) return (1u << 5 | 1u) << 16;
    // Seven bits of years since 1980, four of month and five of day. tm_mon starts at 0 and the
    // format's months at 1, hence the + 1.
    const auto date = static_cast<std::uint32_t>(((local.tm_year - 80) << 9) |
                                                 ((local.tm_mon + 1) << 5) | local.tm_mday);
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                 (local.tm_sec / 2));
    return (date << 16) | time;
}

// Fields out of range are not refused; mktime carries them over. An input of 0 has month -1 and
// day 0, which comes out as the last day of November 1979.
std::time_t FromDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    std::tm local{};
    local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>((time & 0x1F) * 2);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace rw::archive
