#include "upgrade/Shortcuts.h"

#include <optional>

#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/FileEntries.h"
#include "platform/FileNamePattern.h"
#include "documents/Shortcut.h"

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

void ListInto(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
              Way way) {
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files;
    std::vector<std::pair<std::string, Way>> subfolders;
    const std::optional<std::vector<std::string>> names = FolderEntryNames(dir);
    if (!names) return;
    for (const std::string& name : *names) {
        // A link, to a file or to a folder, is neither taken nor followed.
        const std::optional<TEntryStatus> status = EntryStatus(dir + name);
        if (!status) continue;
        if (status->kind == TEntryKind::File) {
            if (way == Way::Anywhere && MatchesShellPattern(name, mask, false)) {
                files.push_back(dir + name);
            }
        } else if (status->kind == TEntryKind::Folder) {
            if (const std::optional<Way> inner = Enter(way, name)) {
                subfolders.emplace_back(dir + name, *inner);
            }
        }
    }
    // The folder is listed whole before descending, so a deep tree holds one open at a time.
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

// A program's path split at its last separator; the settings may use either.
struct ProgramPlace {
    std::string folder;  // without its last separator; empty for a bare name
    std::string name;
};

ProgramPlace PlaceOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return {{}, path};
    return {path.substr(0, separator), path.substr(separator + 1)};
}

// The folder with its links resolved, or as it is written when it does not exist.
std::string RealFolder(const std::string& folder) {
    std::string spelled = folder;
    for (char& c : spelled)
        if (c == '\\') c = '/';
    return ResolvedPath(spelled.empty() ? "/" : spelled).value_or(spelled);
}

// Whether a shortcut's program (`target`, as the shortcut names it) is the program at `path`:
// the same folder once links are resolved, and the same file name, ASCII letters compared
// without case. A bare name is looked up in the search path, where no installation is.
bool IsProgram(const ProgramPlace& target, const ProgramPlace& program) {
    return !target.folder.empty() && !target.name.empty() &&
           SameNameFolded(target.name, program.name) &&
           RealFolder(target.folder) == RealFolder(program.folder);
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

bool RetargetShortcut(const std::string& linkPath, const std::string& mainProgram,
                      const std::string& updater) {
    const std::optional<std::string> target = ReadShortcutTarget(linkPath);
    if (!target) return false;
    const ProgramPlace targetPlace = PlaceOf(*target);
    const ProgramPlace program = PlaceOf(mainProgram);
    const ProgramPlace updaterPlace = PlaceOf(updater);
    // Earlier releases pointed a shortcut to a program in a subfolder at the updater's name
    // in that subfolder, where there is no updater: such a shortcut is mended too.
    const ProgramPlace misplaced{program.folder, updaterPlace.name};
    const bool sameFolder = RealFolder(program.folder) == RealFolder(updaterPlace.folder);
    if (!IsProgram(targetPlace, program) && (sameFolder || !IsProgram(targetPlace, misplaced)))
        return false;
    // Beside the program the folder keeps the spelling the shortcut gave it; elsewhere the
    // shortcut names the updater by its real path.
    const std::string newTarget =
        sameFolder ? target->substr(0, target->size() - targetPlace.name.size()) + updaterPlace.name
                   : updater;
    return WriteShortcutTarget(linkPath, newTarget);
}

std::vector<std::string> ShortcutSearchFolders(const std::vector<std::string>& roots) {
    std::vector<std::string> folders = roots;
    const std::optional<std::string> own = CurrentUserShortcutFolder();
    if (!own) return folders;
    const std::optional<std::string> applications = ResolvedPath(*own);
    if (!applications) return folders;
    for (const std::string& root : roots) {
        const std::optional<std::string> realRoot = ResolvedPath(root);
        if (realRoot && WalkReaches(*realRoot, *applications)) return folders;
    }
    folders.push_back(*applications);
    return folders;
}

std::vector<std::string> ShortcutSearchFolders(const std::string& root) {
    return ShortcutSearchFolders(std::vector<std::string>{root});
}

std::vector<std::string> ShortcutSearchFolders() { return ShortcutSearchFolders(UsersShortcutFolders()); }

int32_t UpdateShortcuts(const std::vector<std::string>& folders, const std::string& mainProgram,
                        const std::string& updater) {
    std::vector<std::string> list;
    for (const std::string& folder : folders) ListFilesRecursive(folder, ShortcutFileMask, list);
    int32_t count = 0;
    for (const std::string& path : list) {
        if (RetargetShortcut(path, mainProgram, updater)) ++count;
    }
    return count;
}

int32_t UpdateShortcuts(const std::string& root) {
    return UpdateShortcuts(ShortcutSearchFolders(root),
                           UpdaterState.ExeDir + UpdaterState.MainProgram,
                           UpdaterState.ExeDir + ExeFileName());
}

int32_t UpdateShortcuts() {
    return UpdateShortcuts(ShortcutSearchFolders(), UpdaterState.ExeDir + UpdaterState.MainProgram,
                           UpdaterState.ExeDir + ExeFileName());
}
