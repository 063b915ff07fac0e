/*
 * Writes a new file through the Windows API, on request open to the current user alone. For such a
 * file the user's SID is looked up and turned into a protected access list, which goes into the
 * creating call, so the file does not exist with wider access even briefly. The text is then
 * written in pieces and flushed, and a failed write, flush or close deletes the file before the
 * error is returned.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "TextFiles.h"
#include "platform/WideText.h"

namespace rw::publish {
namespace {

// A security descriptor whose access list, inheriting nothing from the folder, lets the user
// running this process alone open the file. Empty when the system cannot tell who that is.
class OwnerOnlyDescriptor {
  public:
    OwnerOnlyDescriptor() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // This first call has no buffer and is expected to fail; it only reports the size needed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> user(size);
        LPWSTR sid = nullptr;
        if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
            // P: protected from inheritance; one entry: full access for that user.
            const std::wstring text = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
            // On failure the descriptor stays null, which WriteNewFile sees through Get and then
            // creates no file.
            ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr);
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    ~OwnerOnlyDescriptor() {
        if (descriptor_) LocalFree(descriptor_);
    }
    // A copy would free the same descriptor twice.
    OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
    OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;

    PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool WriteAllTo(HANDLE file, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // WriteFile counts in a DWORD, so a piece is capped at 1 GiB: 2.5 GiB goes out as 1, 1 and
        // 0.5.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr)) return false;
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

Outcome WriteNewFile(const std::string& path, const std::string& text, FileReaders readers) {
    const std::wstring wide = ToWide(path);
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    // Declared out here because the attributes only point at its descriptor, which must live until
    // the file is created.
    std::optional<OwnerOnlyDescriptor> ownerOnly;
    if (readers == FileReaders::OwnerOnly) {
        ownerOnly.emplace();
        if (!ownerOnly->Get())
            return Outcome::Failure("cannot create \"" + path +
                                    "\": the system does not say which user runs rw-publish");
        security.lpSecurityDescriptor = ownerOnly->Get();
    }
    // CREATE_NEW refuses an existing file, and a share mode of 0 keeps others from opening this
    // one until it is closed.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Outcome::Failure("cannot create \"" + path +
                                "\": " + std::strerror(ErrnoFromLastError()));
    const bool written = WriteAllTo(file, text) && FlushFileBuffers(file);
    // Taken before CloseHandle, which may replace the last error.
    const int error = written ? 0 : ErrnoFromLastError();
    const bool closed = CloseHandle(file) != 0;
    if (!written || !closed) {
        const int cause = written ? ErrnoFromLastError() : error;
        DeleteFileW(wide.c_str());
        return Outcome::Failure("cannot write \"" + path + "\": " + std::strerror(cause));
    }
    return Outcome::Success();
}

}  // namespace rw::publish
