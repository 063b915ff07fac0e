/*
 * Reads and changes the target of a Windows shortcut file through the shell's own COM objects.
 * Both public functions take the same path: check the file's attributes, bring up COM, load the
 * shortcut, then fetch its target. Writing goes on to set a new target and save the same loaded
 * object, so what else the shortcut holds is carried over. Any failing step ends the call with an
 * empty result or false.
 */
#include "platform/Shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/WideText.h"

const char* const ShortcutFileMask = "*.lnk";

namespace {

// COM for the calling thread while the object lives, when it was not up already.
class ComScope {
  public:
    // When the thread already runs COM in another mode this call fails, and the destructor must
    // then not undo an initialisation that is not its own. S_FALSE, for COM already up in the same
    // mode, counts as success and does need its matching CoUninitialize.
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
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
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // For calls that hand back an interface. Use it only while the pointer is still null, since an
    // interface already held would be overwritten without a Release.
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
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())))) {
        return false;
    }
    return SUCCEEDED(file->Load(path.c_str(), mode));
}

std::optional<std::wstring> TargetOf(IShellLinkW& link) {
    wchar_t target[MAX_PATH * 4] = {};
    // GetPath can succeed with an empty string when the shortcut has no file path, hence the
    // second test. SLGP_RAWPATH leaves environment variables in the path unexpanded.
    if (FAILED(link.GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH)) || target[0] == L'\0') {
        return std::nullopt;
    }
    return std::wstring(target);
}

}  // namespace

std::optional<std::string> ReadShortcutTarget(const std::string& shortcutPath) {
    const std::wstring path = ToWidePath(shortcutPath);
    if (!IsPlainFile(path, false)) return std::nullopt;
    // Declared before the two references so that it is destroyed after them: interfaces must be
    // released before COM shuts down.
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
    if (!TargetOf(*link)) return false;
    return SUCCEEDED(link->SetPath(ToWidePath(newTarget).c_str())) &&
           SUCCEEDED(file->Save(path.c_str(), TRUE));
}
