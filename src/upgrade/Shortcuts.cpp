#include "upgrade/Shortcuts.h"

#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/Shortcut.h"

namespace {

// How far below a hidden ".local" the walk is: only .local/share/applications is entered.
enum class Way { Anywhere, InLocal, InLocalShare };

// The way into the subfolder name, or nullopt when the walk does not enter it.
std::optional<Way> Enter(Way way, const std::string& name) {
    switch (way) {
        case Way::Anywhere:
            if (name.empty() || name[0] != '.') return Way::Anywhere;
            if (name == ".local") return Way::InLocal;
            return std::nullopt;
        case Way::InLocal:
            if (name == "share") return Way::InLocalShare;
            return std::nullopt;
        case Way::InLocalShare:
            if (name == "applications") return Way::Anywhere;
            return std::nullopt;
    }
    return std::nullopt;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

void ListInto(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
              Way way) {
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files;
    std::vector<std::pair<std::string, Way>> subfolders;
    {
        const std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
        if (!stream) return;
        while (const dirent* entry = ::readdir(stream.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat info {};
            // lstat: a link, to a file or to a folder, is neither taken nor followed.
            if (::lstat((dir + name).c_str(), &info) != 0) continue;
            if (S_ISREG(info.st_mode)) {
                if (way == Way::Anywhere && ::fnmatch(mask.c_str(), name.c_str(), 0) == 0) {
                    files.push_back(dir + name);
                }
            } else if (S_ISDIR(info.st_mode)) {
                if (const std::optional<Way> inner = Enter(way, name)) {
                    subfolders.emplace_back(dir + name, *inner);
                }
            }
        }
    }
    // The folder is closed before descending, so a deep tree holds one descriptor at a time.
    list.insert(list.end(), files.begin(), files.end());
    for (const auto& [subfolder, inner] : subfolders) ListInto(subfolder, mask, list, inner);
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::optional<std::string> RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// The current user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share.
std::optional<std::string> UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::string(home) + "/.local/share";
}

// Whether the walk of root enters folder; both are real paths.
bool WalkReaches(const std::string& root, const std::string& folder) {
    if (folder == root) return true;
    const std::string prefix = root.back() == '/' ? root : root + "/";
    if (folder.compare(0, prefix.size(), prefix) != 0) return false;
    Way way = Way::Anywhere;
    size_t begin = prefix.size();
    while (begin < folder.size()) {
        size_t end = folder.find('/', begin);
        if (end == std::string::npos) end = folder.size();
        const std::optional<Way> inner = Enter(way, folder.substr(begin, end - begin));
        if (!inner) return false;
        way = *inner;
        begin = end + 1;
    }
    return way == Way::Anywhere;
}

}  // namespace

void ListFilesRecursive(const std::string& folder, const std::string& mask,
                        std::vector<std::string>& list) {
    ListInto(folder, mask, list, Way::Anywhere);
}

bool RetargetShortcut(const std::string& linkPath, const std::string& targetName,
                      const std::string& newName) {
    const std::optional<std::string> target = ReadShortcutTarget(linkPath);
    if (!target) return false;
    // A bare program name is looked up in the search path, where the updater is not: such a
    // shortcut does not start our installation and is left alone.
    const size_t slash = target->rfind('/');
    if (slash == std::string::npos) return false;
    const std::string name = target->substr(slash + 1);
    if (name.empty() || !SameNameFolded(name, targetName)) return false;
    return WriteShortcutTarget(linkPath, target->substr(0, slash + 1) + newName);
}

std::vector<std::string> ShortcutSearchFolders(const std::string& root) {
    std::vector<std::string> folders{root};
    const std::optional<std::string> dataHome = UserDataHome();
    if (!dataHome) return folders;
    const std::optional<std::string> applications = RealPath(*dataHome + "/applications");
    if (!applications) return folders;
    const std::optional<std::string> realRoot = RealPath(root);
    if (!realRoot || !WalkReaches(*realRoot, *applications)) folders.push_back(*applications);
    return folders;
}

int32_t UpdateShortcuts(const std::vector<std::string>& folders, const std::string& mainProgram,
                        const std::string& newName) {
    // The settings may name the program with either separator.
    const size_t separator = mainProgram.find_last_of("/\\");
    const std::string targetName =
        separator == std::string::npos ? mainProgram : mainProgram.substr(separator + 1);

    std::vector<std::string> list;
    for (const std::string& folder : folders) ListFilesRecursive(folder, ShortcutFileMask, list);
    int32_t count = 0;
    for (const std::string& path : list) {
        if (RetargetShortcut(path, targetName, newName)) ++count;
    }
    return count;
}

int32_t UpdateShortcuts(const std::string& root) {
    return UpdateShortcuts(ShortcutSearchFolders(root), UpdaterState.MainProgram, ExeFileName());
}
