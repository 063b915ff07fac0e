/*
 * Answers questions about paths and changes folders through POSIX calls, and converts times to and
 * from the MS-DOS form. Functions that take a path check it with FitsFileSystem before any system
 * call, because c_str() would hand over only the part before a NUL. Status queries and folder
 * listing both pass their stat data to StatusFrom, so a file is described by the same rules
 * however it was found. Nothing is kept between calls. Where errno decides what happens, it is
 * read before another call can change it.
 */
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "archive/FileSystem.h"
#include "archive/PathNames.h"

namespace rw::archive {
namespace {

// st may describe a link's target while name is the link's own, so a link called ".x" is hidden
// whatever it points to.
FileStatus StatusFrom(const struct stat& st, const std::string& name, bool isLink) {
    FileStatus status;
    status.isFolder = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.isLink = isLink;
    // For folders and links st_size is not a length of content, so they count as 0.
    status.size = status.isRegular ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.mode = st.st_mode;
    status.modified = st.st_mtime;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    std::uint32_t attributes = 0;
    if (status.isFolder) attributes |= kAttrFolder;
    // Only the owner's bit counts: 0444 is read-only, 0644 is not. This does not tell whether the
    // current process may write.
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
    if (!name.empty() && name.front() == '.') attributes |= kAttrHidden;
    if (status.isRegular) attributes |= kAttrArchive;
    status.attributes = attributes;
    return status;
}

// unique_ptr calls its deleter only for a non-null pointer, so closedir never gets the null of a
// failed opendir.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool FitsFileSystem(std::string_view path) { return path.find('\0') == std::string_view::npos; }

std::optional<FileStatus> StatPath(const std::string& path) {
    if (!FitsFileSystem(path)) return std::nullopt;
    // The link itself first: only a link needs the second call for what it points to.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // Has to be noted now, since the stat call below overwrites st with the target's data. A link
    // whose target is missing gives nullopt.
    const bool isLink = S_ISLNK(st.st_mode);
    if (isLink && ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return StatusFrom(st, FileNamePart(WithoutTrailingSlash(path)), isLink);
}

// A link keeps its own type bits here, so isFolder and isRegular are both false and size is 0. A
// dangling link still has a status.
std::optional<FileStatus> StatEntryAt(const std::string& path) {
    struct stat st {};
    if (!FitsFileSystem(path) || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return StatusFrom(st, FileNamePart(WithoutTrailingSlash(path)), S_ISLNK(st.st_mode));
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    if (!FitsFileSystem(path)) return std::nullopt;
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!FitsFileSystem(folder)) return entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    // A folder that is not there holds nothing; one that cannot be read is a failure.
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) return entries;
        return std::nullopt;
    }
    const std::string prefix = WithTrailingSlash(folder);
    while (true) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Without this reset an old value would look like a failure.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            if (errno != 0) return std::nullopt;
            break;
        }
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + name;
        struct stat st {};
        struct stat lst {};
        // An entry may be deleted between readdir and this call; it is skipped and the listing
        // goes on.
        if (::lstat(path.c_str(), &lst) != 0) continue;
        const bool isLink = S_ISLNK(lst.st_mode);
        if (isLink && ::stat(path.c_str(), &st) != 0) continue;  // a dangling link
        entries.push_back({name, StatusFrom(isLink ? st : lst, name, isLink)});
    }
    // Sorted, so the same folder always gives the same archive.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::string CurrentFolder() {
    std::string buffer(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and on. Other failures
    // fall back to the root.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return WithTrailingSlash(buffer);
}

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    return WithTrailingSlash(dir && *dir ? dir : "/tmp");
}

bool CreateFolders(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    if (path.empty()) return true;
    if (!FitsFileSystem(path)) return false;
    // From the deepest existing ancestor down, one step at a time: a loop, so a name of
    // thousands of segments costs neither stack nor copies.
    std::size_t existing = path.size();
    struct stat st {};
    // For "/a/b/c" with only "/a" present, existing goes 6, 4, 2. The loop below then makes "/a/b"
    // and "/a/b/c".
    while (::stat(path.substr(0, existing).c_str(), &st) != 0) {
        // Only a missing step is climbed over. A file in the middle of the path (ENOTDIR) or a
        // denied search ends the attempt.
        if (errno != ENOENT) return false;
        const std::size_t slash = path.rfind('/', existing - 1);
        if (slash == std::string::npos || slash == 0) {
            existing = slash == 0 ? 1 : 0;
            break;
        }
        existing = slash;
    }
    if (existing == path.size()) return S_ISDIR(st.st_mode);
    for (std::size_t end = path.find('/', existing + 1);; end = path.find('/', end + 1)) {
        const std::string step = path.substr(0, end == std::string::npos ? path.size() : end);
        // EEXIST is accepted because another process may have made the step meanwhile. It could
        // also be a file, which the final stat finds out.
        if (!step.empty() && ::mkdir(step.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (end == std::string::npos) break;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink refuses folders, and for a symbolic link it removes the link and not its target.
bool RemoveFile(const std::string& path) {
    return FitsFileSystem(path) && ::unlink(path.c_str()) == 0;
}

std::uint32_t ToDosDateTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    if (local.tm_year < 80) return (1u << 5 | 1u) << 16;
    const auto date = static_cast<std::uint32_t>(((local.tm_year - 80) << 9) |
                                                 ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored in pairs to fit five bits: 10:20:31 gives 0x528F, which reads back as
    // 10:20:30.
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                 (local.tm_sec / 2));
    return (date << 16) | time;
}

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
    // -1 lets mktime find out whether summer time held at that moment. The 0 from the initialiser
    // would put summer times an hour off.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace rw::archive
