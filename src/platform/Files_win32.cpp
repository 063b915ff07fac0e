#include "platform/Files.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/WideText.h"

namespace {

[[noreturn]] void ThrowFor(const std::string& path, int error) {
    throw std::system_error(error, std::generic_category(), path);
}

[[noreturn]] void ThrowLastErrorFor(const std::string& path) { ThrowFor(path, ErrnoFromLastError()); }

// Closes the handle when it leaves scope.
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and reports the result, since a failed close can mean lost data.
    bool Close() {
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(ToWide(path).c_str()); }

bool WriteAllTo(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

std::string ReadBytes(const std::string& path, DWORD flags) {
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ThrowFor(path, EISDIR);
    }
    OwnedHandle file(CreateFileW(ToWide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    if (!file.valid()) ThrowLastErrorFor(path);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) ThrowLastErrorFor(path);
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// A name beside `target` that no other writer picks (the process id and a counter, six
// characters in all) and that IsPartialWrite recognises after a crash.
std::string TemporaryNameBeside(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    char unique[7];
    std::snprintf(unique, sizeof unique, "%06x",
                  static_cast<unsigned>((GetCurrentProcessId() * 4099u + counter.fetch_add(1)) &
                                        0xFFFFFFu));
    return target + std::string(kPartialWriteMarker) + unique;
}

// Writes the bytes into a new file beside `target`, flushes it and moves it over `target`
// in one step, so a failure leaves the old content whole. `path` names the file in errors.
void WriteAndRenameOver(const std::string& path, const std::string& target,
                        std::string_view bytes, DWORD attributes) {
    const std::string temporary = TemporaryNameBeside(target);
    OwnedHandle file(CreateFileW(ToWide(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, attributes, nullptr));
    if (!file.valid()) ThrowLastErrorFor(path);
    const auto fail = [&] {
        const int error = ErrnoFromLastError();
        if (file.valid()) file.Close();
        DeleteFileW(ToWide(temporary).c_str());
        ThrowFor(path, error);
    };
    if (!WriteAllTo(file.get(), bytes) || !FlushFileBuffers(file.get())) fail();
    if (!file.Close()) fail();
    if (!MoveFileExW(ToWide(temporary).c_str(), ToWide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail();
    }
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
        const int written = ::_write(fd, bytes.data(), piece);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ReadFileBytes(const std::string& path) { return ReadBytes(path, 0); }

std::optional<std::string> ReadOwnFile(const std::string& path) {
    // A reparse point (a link or a junction) planted at the path is never read through.
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::nullopt;
    }
    return ReadBytes(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

void ReplaceOwnFile(const std::string& path, std::string_view bytes) {
    // The move replaces whatever stands at the path, a link included, and never its target.
    WriteAndRenameOver(path, path, bytes, FILE_ATTRIBUTE_NORMAL);
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
    DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        attributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ThrowFor(path, EISDIR);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) ThrowFor(path, EACCES);
        // The new file keeps the hidden, system and archive marks of the old one.
        attributes &= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
        if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    }
    WriteAndRenameOver(path, path, bytes, attributes);
}
