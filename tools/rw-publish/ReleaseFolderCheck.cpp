/*
 * Walks a release folder and refuses it at the first entry that does not belong there. The entries
 * go through the same tests in turn: the updater's own names, at the top only, then a backslash in
 * the name, then a symbolic link. A folder that cannot be opened fails as well; an empty one
 * passes.
 */
#include "ReleaseFolderCheck.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/Utf8Path.h"
#include "installation/CurrentVersionBackup.h"
#include "installation/InstalledFiles.h"
#include "core/RolloutNumber.h"
#include "updateclient/OutsideShareVerdict.h"
#include "installation/StagingFolder.h"
#include "upgrade/ActionList.h"
#include "upgrade/SelfReplacement.h"
#include "upgrade/UpgradeLock.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// Equal but for case, so "renew_warden.INI" counts as "Renew_Warden.ini". The casts matter:
// std::tolower is undefined for a negative char, which a byte of a UTF-8 name can be.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What an installed copy holds of the updater's own at its top, and never a release.
bool IsInstallationFile(const std::string& name) {
    // A constant that names a folder may end in "/", but the file name of a directory entry does
    // not, so the slash goes before comparing.
    const auto folderName = [](std::string_view folder) {
        if (folder.ends_with('/')) folder.remove_suffix(1);
        return folder;
    };
    for (const std::string_view own :
         {std::string_view("Renew_Warden.ini"), std::string_view("Renew_Warden.log"),
          std::string_view(kUpgradeLockFileName), folderName(kStagingFolderName),
          folderName(kBackupFolderName), std::string_view(kInstalledListName),
          std::string_view(kActionListFileName), std::string_view(PendingReplacementName),
          std::string_view(kRolloutNumberFileName), std::string_view(kOutsideShareFileName)})
        if (SameName(name, own)) return true;
    return false;
}

}  // namespace

Outcome CheckReleaseFolder(const std::string& folder) {
    std::error_code error;
    const fs::path root = fs::canonical(Utf8Path(folder), error);
    if (error)
        return Outcome::Failure("cannot read the folder \"" + folder + "\": " + error.message());
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error)) {
        // Works on the text of the paths alone, so a link keeps its own name here instead of being
        // resolved to its target.
        const std::string name = it->path().lexically_relative(root).generic_string();
        // Depth 0 is the top of the folder: "Renew_Warden.ini" is refused there, while
        // "docs/Renew_Warden.ini" passes.
        if (it.depth() == 0 && IsInstallationFile(it->path().filename().string()))
            return Outcome::Failure(
                "the release folder holds \"" + name +
                "\", a file of the updater in an installed copy: this looks like an "
                "installation, not a release. Pack a folder that holds only the files the "
                "release brings (copy them out of the installation, without \"" +
                name + "\")");
        if (it->path().filename().string().find('\\') != std::string::npos)
            return Outcome::Failure("the release file \"" + name +
                                    "\" has a \"\\\" in its name, which the updater reads as a "
                                    "folder separator; rename it");
        if (it->is_symlink(error)) {
            std::error_code unread;
            const fs::path target = fs::read_symlink(it->path(), unread);
            return Outcome::Failure(
                "the release file \"" + name + "\" is a symbolic link (to \"" + target.string() +
                "\"); releases hold files and folders only. Replace the link by a copy of what "
                "it leads to, or let the application make it when it starts");
        }
    }
    // An iterator that fails to advance turns into the end iterator, so without this test a folder
    // read only in part would pass.
    if (error)
        return Outcome::Failure("cannot read the folder \"" + folder + "\": " + error.message());
    return Outcome::Success();
}

}  // namespace rw::publish
