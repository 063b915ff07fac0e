#pragma once
// The few file-system services the engine needs: status with the derived attribute word,
// folder listing, folder creation, deletion, times, the temporary folder. All calls block on
// the disk and report failure through their result.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rw::archive {

// Attribute bits of the archive's attribute word.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct FileStatus {
    bool isFolder = false;
    bool isRegular = false;  // a regular file (after following a link)
    bool isLink = false;     // the path itself is a symbolic link
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;  // derived word: folder, read-only, hidden, archive
    std::uint32_t mode = 0;        // st_mode, type bits included
    std::time_t modified = 0;
    std::uint64_t device = 0;  // with inode: the file's identity, whatever path leads to it
    std::uint64_t inode = 0;
};

// Unix mode bits as archives store them, the same numbers on every system.
inline constexpr std::uint32_t kModeTypeMask = 0170000;
inline constexpr std::uint32_t kModeLink = 0120000;
inline constexpr std::uint32_t kModeOwnerWrite = 0200;

// The longest path the system's calls take, in bytes.
#ifdef _WIN32
inline constexpr std::size_t kLongestPath = 32767;
#else
inline constexpr std::size_t kLongestPath = 4096;
#endif

// Whether names that differ only in case name different files on this system: on Windows
// "A.txt" and "a.txt" are one file.
// Whether absolute paths begin with a drive ("C:/"), as on Windows, or with "/".
#ifdef _WIN32
inline constexpr bool kCaseSensitiveNames = false;
inline constexpr bool kDrivePaths = true;
#else
inline constexpr bool kCaseSensitiveNames = true;
inline constexpr bool kDrivePaths = false;
#endif

// True when the system takes the path as it is written. A NUL byte would end it early, so a
// call would reach another file than the text names ("..\0/x" would open "..").
// Every service here and in FileHandle and TargetFolder treats a path that does not fit as
// naming nothing.
bool FitsFileSystem(std::string_view path);

// Status of a path, following links; nullopt when it does not exist.
std::optional<FileStatus> StatPath(const std::string& path);

struct FolderEntry {
    std::string name;
    FileStatus status;
};
// Status of the path itself: a link is not followed; nullopt when nothing is there.
std::optional<FileStatus> StatEntryAt(const std::string& path);
// The absolute path with every link resolved and no "." or ".." steps; nullopt when the
// path does not exist.
std::optional<std::string> ResolvedPath(const std::string& path);

// Entries of a folder sorted by name, "." and ".." left out; none for a folder that does not
// exist; nothing when it exists but cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder);

std::string CurrentFolder();                    // with a trailing "/"
std::string TempFolder();                       // $TMPDIR or /tmp, with a trailing "/"
bool CreateFolders(const std::string& folder);  // with every missing parent, in one loop
bool RemoveFile(const std::string& path);

// MS-DOS date and time (date << 16 | time) of a moment, in local time; 1980-01-01 for
// moments before the format's first day.
std::uint32_t ToDosDateTime(std::time_t moment);
std::time_t FromDosDateTime(std::uint32_t dosDateTime);

}  // namespace rw::archive
