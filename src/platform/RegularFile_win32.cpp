#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/RegularFile.h"
#include "platform/WideText.h"

namespace {

// Closes the handle when it leaves scope.
struct Handle {
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HANDLE handle;
};

}  // namespace

TRegularFileRead ReadRegularFile(const std::string& path, std::size_t limit) {
    using Result = TRegularFileRead::Result;
    TRegularFileRead read;
    const DWORD attributes = GetFileAttributesW(ToWidePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        read.result = Result::NotRegular;
        return read;
    }
    const Handle file{CreateFileW(ToWidePath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        read.error = ErrnoFromLastError();
        read.result = read.error == ENOENT ? Result::Missing : Result::Failed;
        return read;
    }
    // A device name ("CON", "NUL", "COM1") opens the device, and a pipe may be named too:
    // only a file on a disk is read.
    if (GetFileType(file.handle) != FILE_TYPE_DISK) {
        read.result = Result::NotRegular;
        return read;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size)) {
        read.error = ErrnoFromLastError();
        return read;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        read.result = Result::TooLarge;
        return read;
    }
    // The file may grow while it is read: one byte past the limit says so.
    read.bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == read.bytes.size()) {
            if (have > limit) break;
            read.bytes.resize(std::min<std::size_t>(limit + 1, have * 2 + 4096));
        }
        DWORD got = 0;
        if (!ReadFile(file.handle, read.bytes.data() + have,
                      static_cast<DWORD>(read.bytes.size() - have), &got, nullptr)) {
            read.error = ErrnoFromLastError();
            read.bytes.clear();
            return read;
        }
        if (got == 0) break;
        have += got;
    }
    if (have > limit) {
        read.bytes.clear();
        read.result = Result::TooLarge;
        return read;
    }
    read.bytes.resize(have);
    read.result = Result::Read;
    return read;
}
