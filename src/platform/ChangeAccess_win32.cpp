#include "platform/ChangeAccess.h"

#include <windows.h>

#include "platform/WideText.h"

namespace {

// Opens `path` for `access` and closes it again: the system's own access check, with every
// share mode so that an open file does not count against it. Nothing is changed.
bool Opens(const std::string& path, DWORD access, DWORD flags) {
    const HANDLE handle = CreateFileW(ToWidePath(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

std::string ParentOf(const std::string& path) {
    std::string parent = path;
    while (parent.size() > 1 && (parent.back() == '/' || parent.back() == '\\')) parent.pop_back();
    const auto slash = parent.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : parent.substr(0, slash + 1);
}

// Adding entries is what the folder's access list must grant (removing one takes DELETE on
// the entry itself); a folder's read-only attribute means nothing to the system (it marks
// customised folders).
bool FolderTakesEntries(const std::string& folder) {
    return Opens(folder, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace

bool CanChangeFolder(const std::string& folder) { return FolderTakesEntries(folder); }

bool CanChangeFile(const std::string& file) {
    const DWORD attributes = GetFileAttributesW(ToWidePath(file).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    return Opens(file, GENERIC_WRITE | DELETE, 0) && FolderTakesEntries(ParentOf(file));
}

bool OnlyThisUserCanChange(const std::string&) {
    return true;
}
