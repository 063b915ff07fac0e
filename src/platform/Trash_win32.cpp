#include "platform/Trash.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>

#include "platform/WideText.h"

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// The shell's recycle bin serves every volume that has one: volumeTop is not needed here.
bool MoveToTrashOrDelete(const std::string& path, const std::string&) {
    std::wstring wide = ToWidePath(path);
    if (!Exists(wide)) return true;
    // The shell reads a list of names, each ended by a NUL and the list by another.
    std::wstring list = wide;
    list.push_back(L'\0');
    list.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    if (SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted && !Exists(wide)) {
        return true;
    }
    // No recycle bin took it (a network share, a bin turned off): deleted for good.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(wide), error);
    return !Exists(wide);
}
