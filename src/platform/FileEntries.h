// Entries of the file system by path, for the layers that walk, make and remove files: what
// stands at a path, folders made and listed, entries removed, fresh unique names, permission
// bits. Blocking disk access on the calling thread; failures return false or nothing, with
// errno set to the cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TEntryKind { File, Folder, Link, Other };

struct TEntryStatus {
    TEntryKind kind = TEntryKind::Other;
    std::uint64_t size = 0;  // of a file
    // The permission bits (07777). Windows keeps only a read-only mark: a read-only file has
    // 0444, another file 0666, a folder 0777.
    std::uint32_t permissions = 0;
    std::int64_t modifiedNanoseconds = 0;  // since 1970-01-01 UTC
};

// What stands at the path itself: a link is not followed. Nothing when nothing is there.
std::optional<TEntryStatus> EntryStatus(const std::string& path);
// The same for what the path leads to, links followed.
std::optional<TEntryStatus> FollowedEntryStatus(const std::string& path);

// The names in a folder, "." and ".." left out, in the order the system lists them.
std::optional<std::vector<std::string>> FolderEntryNames(const std::string& folder);

// Makes the folder (its parent must exist) with the permission bits, as far as the process's
// mask allows; false with EEXIST when anything is there already.
bool MakeFolder(const std::string& path, std::uint32_t permissions = 0777);
// Makes the folder for its owner alone, whatever the mask.
bool MakePrivateFolder(const std::string& path);
// Makes a new folder named prefix + six characters; its path, or nothing.
std::optional<std::string> MakeUniqueFolder(const std::string& prefix);

// Removes a file or a link itself (never a folder).
bool RemoveFileEntry(const std::string& path);
// Removes an empty folder.
bool RemoveEmptyFolder(const std::string& path);
// Gives the existing file a second name (a hard link) on the same volume; fails when
// anything is at the new path, or when the volume has no such links.
bool MakeHardLink(const std::string& existing, const std::string& path);

// Sets the permission bits of what the path leads to.
bool SetPermissions(const std::string& path, std::uint32_t permissions);

// A new file, made empty and closed, named prefix + six characters and readable by its owner
// only; its path, or nothing.
std::optional<std::string> CreateUniqueFile(const std::string& prefix);
// Writes bytes into a new file that only its owner may read; fails when anything, a link
// included, is at the path. A file that cannot be written whole is removed again.
bool CreateNewFile(const std::string& path, std::string_view bytes);

// True when a failure's cause (an errno value) says the disk, or the user's share of it, is
// full.
bool MeansDiskFull(int error);

// The absolute path with every link resolved and no "." or ".." left; nothing when the path
// does not exist.
std::optional<std::string> ResolvedPath(const std::string& path);
