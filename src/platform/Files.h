// Whole-file reads and replacements for small files (profile files, configuration files),
// and writing a whole buffer to a descriptor. Blocking disk access on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True when a file (anything but a folder) exists at the path.
bool FileExists(const std::string& path);

// The file's bytes. Throws std::system_error naming the path and the cause.
std::string ReadFileBytes(const std::string& path);

// Replaces the file's content with bytes, creating it when missing. A link is followed and
// the file it names replaced. A new file is written beside the old one and renamed over it,
// so a failure leaves the old content whole; the old file's permission bits, and its owner
// and group where the caller may give them, are kept. A read-only file (no owner write bit)
// is refused, for root too. Throws std::system_error naming the path and the cause.
void ReplaceFileContents(const std::string& path, std::string_view bytes);

// The program's own files in a folder others may write to (the action list, the upgrade log):
// a link planted at the path is never followed. ReadOwnFile gives none for anything but a
// regular file; ReplaceOwnFile writes a new file readable by its owner only and renames it
// over whatever stands at the path, a link included. Both throw std::system_error naming the
// path and the cause of a failure.
std::optional<std::string> ReadOwnFile(const std::string& path);
void ReplaceOwnFile(const std::string& path, std::string_view bytes);

// A replacement is written under the target's name + kPartialWriteMarker + six characters;
// a crash before its rename leaves such a file, which IsPartialWrite recognises by its name
// so the next start can remove it.
inline constexpr std::string_view kPartialWriteMarker = ".rw-part-";
inline bool IsPartialWrite(std::string_view name) {
    const std::size_t marker = name.rfind(kPartialWriteMarker);
    return marker != std::string_view::npos && marker > 0 &&
           name.size() == marker + kPartialWriteMarker.size() + 6;
}

// Writes all bytes to the open descriptor, retrying short and interrupted writes. False
// (errno set) on the first failure.
bool WriteAll(int fd, std::string_view bytes);
