/*
 * Reads a desktop entry whole into memory and has the DesktopEntry functions find or replace the
 * program in those bytes. Reading and rewriting both begin with ReadEntryFile, so both refuse the
 * same files. A rewrite goes to disk through ReplaceFileContents once the new text is complete,
 * and failures come back as nullopt or false.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "documents/DesktopEntry.h"
#include "platform/Files.h"
#include "documents/Shortcut.h"

const char* const ShortcutFileMask = "*.desktop";

std::vector<std::string> UsersShortcutFolders() { return {"/home"}; }

std::optional<std::string> CurrentUserShortcutFolder() {
    // $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/applications";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // A null result means the user id has no passwd entry. The path belongs to the C library,
        // so it is copied into a string before returning.
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::string(home) + "/.local/share/applications";
}

namespace {

// A desktop entry is a few kilobytes; anything far larger is not one.
constexpr off_t LargestEntry = 1 << 20;

// The bytes of a regular file, read without following a symbolic link, so a link placed
// under the search root never leads the rewrite outside it.
std::optional<std::string> ReadEntryFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; fstat then rejects it
    // as not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= LargestEntry) {
        std::string content;
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // The size is checked again while reading because the file may grow after fstat.
            // Exactly 1,048,576 bytes still pass.
            if (got > 0 && content.size() + static_cast<size_t>(got) <= LargestEntry) {
                content.append(buffer, static_cast<size_t>(got));
                continue;
            }
            // Content is handed over at end of file alone, so a read error or an oversized file
            // gives nullopt, not a truncated entry that a rewrite would save.
            if (got == 0) bytes = std::move(content);
            break;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::optional<std::string> ReadShortcutTarget(const std::string& shortcutPath) {
    const std::optional<std::string> entry = ReadEntryFile(shortcutPath);
    if (!entry) return std::nullopt;
    return DesktopEntryProgram(*entry);
}

bool WriteShortcutTarget(const std::string& shortcutPath, const std::string& newTarget) {
    const std::optional<std::string> entry = ReadEntryFile(shortcutPath);
    if (!entry) return false;
    const std::optional<std::string> retargeted = RetargetDesktopEntry(*entry, newTarget);
    if (!retargeted) return false;
    try {
        ReplaceFileContents(shortcutPath, *retargeted);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
