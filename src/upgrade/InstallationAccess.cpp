#include "upgrade/InstallationAccess.h"

#include <filesystem>
#include <set>

#include "installation/InstalledFiles.h"
#include "platform/ChangeAccess.h"
#include "platform/Files.h"
#include "platform/Utf8Path.h"

namespace {

namespace fs = std::filesystem;

// A relative name from the server or the installed list, "/" separated; empty when it is
// absolute or climbs, which the upgrade skips anyway.
std::string InsideName(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return {};
    const fs::path path(Utf8Path(name));
    for (const fs::path& part : path)
        if (part == "..") return {};
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Survey {
  public:
    explicit Survey(const std::string& exeDir) : exeDir_(exeDir) {}

    // A path below the installation, relative; a missing one is not changed, so not asked.
    void Path(const std::string& relative) {
        if (!blocked_.empty() || relative.empty()) return;
        const std::string path = exeDir_ + relative;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(Utf8Path(path), error);
        if (error || status.type() == fs::file_type::not_found) return;
        if (status.type() == fs::file_type::directory)
            Folder(path + "/");
        else
            File(path);
        // Set aside means renamed out of the folder that holds it.
        Folder(exeDir_ + FolderOf(relative));
    }
    void Folder(const std::string& folder) {
        if (!blocked_.empty() || !asked_.insert(folder).second) return;
        if (!CanChangeFolder(folder)) blocked_ = folder;
    }
    void File(const std::string& file) {
        if (!blocked_.empty() || !asked_.insert(file).second) return;
        if (!CanChangeFile(file)) blocked_ = file;
    }
    const std::string& Blocked() const { return blocked_; }

  private:
    const std::string exeDir_;
    std::set<std::string> asked_;
    std::string blocked_;
};

}  // namespace

bool InstallationFolderChangeable(const TUpgradeSettings& settings) {
    return CanChangeFolder(settings.ExeDir);
}

TAccessVerdict InstallationAccess(const TUpgradeSettings& settings, const TActionList& list) {
    Survey survey(settings.ExeDir);
    survey.Folder(settings.ExeDir);
    for (const std::string& entry : list.FilesToDelete) survey.Path(InsideName(entry));
    for (const std::string& entry : list.FoldersToDelete) {
        const std::string name = InsideName(entry);
        // A mask's matches are renamed out of the folder that holds them.
        if (name.find_first_of("*?") != std::string::npos)
            survey.Path(InsideName(FolderOf(name)));
        else
            survey.Path(name);
    }
    // The files the installed release brought are the ones a release replaces or removes.
    try {
        if (const auto listed = ReadOwnFile(settings.ExeDir + kInstalledListName))
            for (const std::string& path : ParseInstalledList(*listed))
                survey.Path(InsideName(path));
    } catch (const std::exception&) {
        // An unreadable list is the installation's to refuse: asked as the folder it is in.
    }
    if (settings.ConfigFile.starts_with(settings.ExeDir))
        survey.Path(settings.ConfigFile.substr(settings.ExeDir.size()));
    if (!list.PublisherKeys.empty() && list.PublisherKeys != settings.PublisherKeys &&
        settings.SettingsFile.starts_with(settings.ExeDir))
        survey.Path(settings.SettingsFile.substr(settings.ExeDir.size()));
    if (list.ReplaceUpdater) survey.Path(settings.UpdaterFileName);

    if (survey.Blocked().empty()) return {};
    if (settings.ConsentAvailable) return {TInstallAccess::NeedsConsent, survey.Blocked(), {}};
    return {TInstallAccess::NoWayToAsk, survey.Blocked(),
            InstalledForAllUsersMessage(settings.AppName)};
}

std::string UserDownloadFolder(const std::string& userCache, const std::string& appName) {
    std::string name;
    for (const char c : appName)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            name += c;
    return userCache + "renew-warden/" + (name.empty() ? std::string("application") : name) + "/";
}

std::string InstalledForAllUsersMessage(const std::string& appName) {
    return (appName.empty() ? std::string("The application") : appName) +
           " is installed for all users: ask an administrator to update it";
}
