/*
 * Lists the desktop and Start menu folders of the machine's profiles, and reads or changes a
 * shortcut's target through the shell's own link object. Reading and writing take the same path:
 * check the file's attributes, start COM, load the file, fetch the target. The link object holds a
 * change in memory until it is saved through its file interface.
 */
#include "documents/Shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/WideText.h"

const char* const ShortcutFileMask = "*.lnk";

namespace {

// UsersShortcutFolders cuts the result at its last '/', so it relies on FromWidePath giving
// forward slashes.
std::optional<std::string> KnownFolder(int id) {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path))) return std::nullopt;
    return FromWidePath(path);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::vector<std::string> UsersShortcutFolders() {
    std::vector<std::string> folders;
    const auto add = [&](const std::string& folder) {
        if (IsFolder(folder)) folders.push_back(folder);
    };
    // Every profile beside the current user's: its desktop and its Start menu.
    if (const std::optional<std::string> profile = KnownFolder(CSIDL_PROFILE)) {
        // Keeps the parent folder with its slash: "C:/Users/me" becomes "C:/Users/", ready for a
        // profile name to be appended.
        const std::string profiles = profile->substr(0, profile->find_last_of('/') + 1);
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(ToWide(profiles + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = FromWide(found.cFileName);
                // In a do-while loop, continue jumps to the condition, so FindNextFileW still
                // advances past a skipped entry.
                if (name == "." || name == ".." || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    continue;
                add(profiles + name + "/Desktop");
                add(profiles + name + "/AppData/Roaming/Microsoft/Windows/Start Menu");
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    // These two lie outside the per-user desktop and Start menu paths built above, so they are
    // asked for by id.
    for (const int shared : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTMENU}) {
        if (const std::optional<std::string> folder = KnownFolder(shared)) add(*folder);
    }
    return folders;
}

// The current user's desktop and Start menu are among UsersShortcutFolders.
std::optional<std::string> CurrentUserShortcutFolder() { return std::nullopt; }

namespace {

// COM for the calling thread while the object lives, when it was not up already.
class ComScope {
  public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, given when COM was already up in this mode, also counts as success and needs
        // its own CoUninitialize. When the thread runs in another mode the call fails, and there
        // is nothing to undo.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT result_;
};

// Releases the interface when it leaves scope.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    ~ComRef() {
        if (pointer_) pointer_->Release();
    }
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // For a COM call to fill in. Use it on an empty ComRef: a pointer already held would be
    // overwritten without being released.
    T** out() { return &pointer_; }
    T* operator->() const { return pointer_; }
    T& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

  private:
    T* pointer_ = nullptr;
};

bool IsPlainFile(const std::wstring& path, bool writable) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // The attributes are those of the path itself, so a symbolic link shows up as a reparse point
    // and is refused instead of followed.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    return !writable || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// The shortcut loaded from its file into link (and file, to save it again).
bool Load(const std::wstring& path, ComRef<IShellLinkW>& link, ComRef<IPersistFile>& file,
          DWORD mode) {
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out())))) {
        return false;
    }
    // Both interfaces belong to one object, so what file loads is visible through link.
    // QueryInterface adds a reference, which file releases separately.
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())))) {
        return false;
    }
    return SUCCEEDED(file->Load(path.c_str(), mode));
}

std::optional<std::wstring> TargetOf(IShellLinkW& link) {
    wchar_t target[MAX_PATH * 4] = {};
    // GetPath can succeed and yet give no path, for a link to something that is not a file, hence
    // the test for an empty string. SLGP_RAWPATH leaves environment variables unexpanded.
    if (FAILED(link.GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH)) || target[0] == L'\0') {
        return std::nullopt;
    }
    return std::wstring(target);
}

}  // namespace

std::optional<std::string> ReadShortcutTarget(const std::string& shortcutPath) {
    const std::wstring path = ToWidePath(shortcutPath);
    if (!IsPlainFile(path, false)) return std::nullopt;
    // Declared before the interfaces because locals are destroyed in reverse order: both must be
    // released before COM is shut down.
    ComScope com;
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;
    if (!Load(path, link, file, STGM_READ)) return std::nullopt;
    const auto target = TargetOf(*link);
    if (!target) return std::nullopt;
    return FromWidePath(*target);
}

bool WriteShortcutTarget(const std::string& shortcutPath, const std::string& newTarget) {
    const std::wstring path = ToWidePath(shortcutPath);
    if (!IsPlainFile(path, true)) return false;
    ComScope com;
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;
    if (!Load(path, link, file, STGM_READWRITE)) return false;
    // A link without a file path is left untouched, not turned into a program shortcut.
    if (!TargetOf(*link)) return false;
    // SetPath alters the loaded object alone; Save writes it out, and is not reached if SetPath
    // fails.
    return SUCCEEDED(link->SetPath(ToWidePath(newTarget).c_str())) &&
           SUCCEEDED(file->Save(path.c_str(), TRUE));
}
