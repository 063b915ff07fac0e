/*
 * Converts text and paths between the program's UTF-8 and the system's UTF-16, maps system errors
 * to errno and quotes command-line words. The path functions are the text functions plus a swap of
 * separators. Nothing is kept between calls except errno and the line that the caller passes in.
 */
#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

std::wstring ToWide(std::string_view utf8) {
    // The conversion call treats a zero length as an error, so empty text returns before it.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. As the size is passed explicitly, no terminating NUL is
    // expected or counted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring ToWidePath(std::string_view utf8Path) {
    std::wstring wide = ToWide(utf8Path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

std::string FromWidePath(std::wstring_view widePath) {
    std::string path = FromWide(widePath);
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so a byte-wise swap cannot hit
    // part of one.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Call it straight after the failed system call, since another call in between may replace the
// last error. A code not listed gives EIO.
int ErrnoFromLastError() {
    int code = EIO;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            code = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            code = EACCES;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            code = EBUSY;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            code = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            code = ENOSPC;
            break;
        case ERROR_NOT_SAME_DEVICE:
            code = EXDEV;
            break;
        case ERROR_DIR_NOT_EMPTY:
            code = ENOTEMPTY;
            break;
        case ERROR_DIRECTORY:
            code = ENOTDIR;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            code = ENOMEM;
            break;
        case ERROR_BAD_EXE_FORMAT:
            code = ENOEXEC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            code = ENAMETOOLONG;
            break;
        default:
            break;
    }
    errno = code;
    return code;
}

// Adds no blank between words; the caller separates them. Backslashes are counted, not written,
// until the next character shows whether they need doubling.
void AppendQuotedArgument(std::wstring& line, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // For a\"b one backslash is pending at the quote: 1 * 2 + 1 = 3 are written, read back as
        // one backslash and a literal quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows these, so they are doubled; otherwise the last one would escape
    // it.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}
