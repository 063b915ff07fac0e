/*
 * Maps a file through a file handle and a mapping object, both closed before the constructor ends;
 * the view alone keeps the bytes readable until the destructor unmaps it.
 */
#include "platform/MappedFile.h"

#include <windows.h>

#include <cstring>

#include "platform/WideText.h"

TMappedFile::TMappedFile(const std::string& path) {
    const HANDLE file = CreateFileW(ToWidePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = std::strerror(ErrnoFromLastError());
        return;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        error_ = std::strerror(ErrnoFromLastError());
        CloseHandle(file);
        return;
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    // CreateFileMappingW fails on an empty file, so that case skips mapping and stays Ok with null
    // data.
    if (size_ > 0) {
        const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const void* view =
            mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        // A null view covers both failures, and the error is read before CloseHandle can replace
        // the thread's last error.
        if (view == nullptr) {
            error_ = std::strerror(ErrnoFromLastError());
            size_ = 0;
        } else {
            data_ = static_cast<const unsigned char*>(view);
        }
        if (mapping) CloseHandle(mapping);  // the view keeps the mapping
    }
    CloseHandle(file);
}

TMappedFile::~TMappedFile() {
    if (data_) UnmapViewOfFile(data_);
}
