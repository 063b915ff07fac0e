#include "PackCommand.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>

#include "ActionListText.h"
#include "KeyFiles.h"
#include "NginxConfig.h"
#include "ReleaseArchives.h"
#include "ReleaseNames.h"
#include "Signing.h"
#include "SiteLayout.h"
#include "TextFiles.h"
#include "server/UpdateProtocol.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A hidden folder inside the site (so renames out of it stay on one file system), removed
// with whatever is left in it when this goes. The site folder itself goes too when this
// created it and nothing else came into it.
class StagingFolder {
  public:
    explicit StagingFolder(const std::string& site) : site_(site) {
        std::error_code error;
        createdSite_ = !fs::exists(site_, error);
        fs::create_directories(site_, error);
        std::string pattern = (fs::path(site_) / ".rw-publish-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~StagingFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
        if (createdSite_ && fs::is_empty(site_, ignored)) fs::remove(site_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    bool Ready() const { return !path_.empty(); }
    fs::path Path() const { return path_; }

  private:
    std::string site_;
    std::string path_;
    bool createdSite_ = false;
};

Outcome Move(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error)
        return Outcome::Failure("cannot move " + Quoted(from.string()) + " to " +
                                Quoted(to.string()) + ": " + error.message());
    return Outcome::Success();
}

// The absolute path without links, "." or ".." and without a final "/".
fs::path Resolved(const std::string& path) {
    std::error_code ignored;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
    if (!resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

Outcome CheckListEntries(const std::vector<std::string>& entries, const char* option) {
    for (const std::string& entry : entries) {
        for (const char c : entry)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return Outcome::Failure(std::string(option) + " " + Quoted(entry) +
                                        " holds a control character");
        if (entry.empty()) return Outcome::Failure(std::string(option) + " is empty");
    }
    return Outcome::Success();
}

Outcome CheckServers(const std::vector<std::string>& servers) {
    if (servers.empty() || servers.size() > 2)
        return Outcome::Failure("give one or two --download-server addresses");
    for (const std::string& server : servers) {
        if (!server.starts_with("http://") && !server.starts_with("https://"))
            return Outcome::Failure("the download server " + Quoted(server) +
                                    " must begin with http:// or https://");
        for (const char c : server)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
                return Outcome::Failure("the download server " + Quoted(server) +
                                        " holds a blank or a control character");
    }
    return Outcome::Success();
}

// Everything that can be refused before a byte is written or a password asked.
Outcome CheckRequest(const PackRequest& request, const std::string& folder,
                     std::string& notesExtension) {
    if (Outcome ok = CheckVersion(request.Version); !ok.Ok) return ok;
    if (Outcome ok = CheckDate(request.Date); !ok.Ok) return ok;
    if (Outcome ok = CheckServers(request.DownloadServers); !ok.Ok) return ok;
    if (Outcome ok = CheckListEntries(request.SavePaths, "--save"); !ok.Ok) return ok;
    if (Outcome ok = CheckListEntries(request.FilesToDelete, "--delete-file"); !ok.Ok) return ok;
    if (Outcome ok = CheckListEntries(request.FoldersToDelete, "--delete-folder"); !ok.Ok)
        return ok;
    if (!IsPlainUpdatePath(request.UpdatePath))
        return Outcome::Failure(
            "the update path " + Quoted(request.UpdatePath) +
            " must begin with \"/\" and hold no blanks, quotes, \"?\" or \"#\"");

    std::string extension = fs::path(request.NotesFile).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".rtf" && extension != ".txt")
        return Outcome::Failure("the notes " + Quoted(request.NotesFile) +
                                " must be a .rtf or a .txt file");
    notesExtension = extension;

    std::error_code error;
    if (!fs::is_directory(request.SourceFolder, error))
        return Outcome::Failure("the release folder " + Quoted(request.SourceFolder) +
                                " does not exist or is no folder");
    // A site inside the release would be packed into the release itself.
    const fs::path source = Resolved(request.SourceFolder);
    const fs::path site = Resolved(request.SiteFolder);
    if (std::mismatch(source.begin(), source.end(), site.begin(), site.end()).first == source.end())
        return Outcome::Failure("the site " + Quoted(request.SiteFolder) +
                                " lies inside the release folder " + Quoted(request.SourceFolder));

    const fs::path appFolder = fs::path(request.SiteFolder) / folder;
    if (auto recorded = RecordedName(appFolder.string()); recorded && *recorded != request.AppName)
        return Outcome::Failure("the site folder " + Quoted(folder) +
                                " belongs to the application " + Quoted(*recorded) + "; " +
                                Quoted(request.AppName) +
                                " would share it. Choose a name that differs in letters or digits");
    if (auto offered = OfferedVersion(appFolder.string());
        offered && !request.Force && !IsNewerRelease(request.Version, *offered))
        return Outcome::Failure(
            "the version " + Quoted(request.Version) + " is not newer than " + Quoted(*offered) +
            ", which the site offers for " + Quoted(request.AppName) +
            ". The updater compares versions byte by byte (\"1.10\" comes before \"1.9\"), so "
            "installed copies would not take it. Use numbers of a fixed width (1.09, 1.10 or "
            "2026.12.15), or --force to publish it anyway");
    const fs::path releaseFolder = appFolder / kReleasesFolder / request.Version;
    if (!request.Force && fs::exists(releaseFolder, error))
        return Outcome::Failure("the version " + Quoted(request.Version) +
                                " is published already (" + releaseFolder.string() +
                                "); use --force to replace it");
    return Outcome::Success();
}

}  // namespace

Result<std::string> Pack(const PackRequest& request) {
    auto folder = AppFolderName(request.AppName);
    if (!folder) return Outcome::Failure(folder.Message);
    std::string notesExtension;
    if (Outcome ok = CheckRequest(request, *folder, notesExtension); !ok.Ok) return ok;
    auto notes = ReadWholeFile(request.NotesFile);
    if (!notes) return Outcome::Failure(notes.Message);
    auto key = LoadSecretKey(request.SecretKeyFile);
    if (!key) return Outcome::Failure(key.Message);

    StagingFolder staging(request.SiteFolder);
    if (!staging.Ready())
        return Outcome::Failure("cannot write into the site folder " + Quoted(request.SiteFolder));
    // The application's folder as it will be, with only this release in it.
    const fs::path stagedApp = staging.Path() / "app";
    const fs::path stagedRelease = stagedApp / kReleasesFolder / request.Version;
    std::error_code error;
    fs::create_directories(stagedRelease, error);
    if (error)
        return Outcome::Failure("cannot write into the site folder " + Quoted(request.SiteFolder) +
                                ": " + error.message());

    // Archives, each signed beside it.
    ArchivePlan plan{request.SourceFolder, stagedRelease.string(), *folder + "-" + request.Version,
                     request.SplitMegabytes * 1024 * 1024};
    auto archives = PackRelease(plan);
    if (!archives) return Outcome::Failure(archives.Message);
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    for (const std::string& archive : *archives) {
        const std::string path = (stagedRelease / archive).string();
        auto signature =
            SignFile(path, *key,
                     "timestamp:" + timestamp + "\tfile:" + archive + "\tapp:" + request.AppName +
                         "\tversion:" + request.Version + "\thashed");
        if (!signature) return Outcome::Failure(signature.Message);
        if (Outcome ok = WriteNewFile(path + ".minisig", *signature); !ok.Ok) return ok;
    }

    // The request files.
    ActionList list;
    for (std::string server : request.DownloadServers) {
        while (server.ends_with('/')) server.pop_back();
        list.DownloadServers.push_back(server);
    }
    list.DownloadDir = ReleaseDownloadDir(*folder, request.Version);
    list.Archives = *archives;
    list.DownloadRetries = request.DownloadRetries;
    list.CheckShortcuts = request.CheckShortcuts;
    list.ReplaceUpdater = request.ReplaceUpdater;
    list.SavePaths = request.SavePaths;
    list.FilesToDelete = request.FilesToDelete;
    list.FoldersToDelete = request.FoldersToDelete;
    const std::string request2 = std::string(kRequest2Stem) + notesExtension;
    const std::string staleRequest2 =
        std::string(kRequest2Stem) + (notesExtension == ".rtf" ? ".txt" : ".rtf");
    const std::pair<std::string, std::string> files[] = {
        {kRequest3File, ActionListText(list)},
        {request2, *notes},
        {kNameFile, request.AppName},
        {kRequest1File, ReleaseReplyText(request.Version, request.Date)},
    };
    for (const auto& [name, text] : files)
        if (Outcome ok = WriteNewFile((stagedApp / name).string(), text); !ok.Ok) return ok;

    std::vector<SiteApplication> apps = SiteApplications(request.SiteFolder);
    if (std::none_of(apps.begin(), apps.end(),
                     [&](const SiteApplication& app) { return app.Folder == *folder; }))
        apps.push_back({request.AppName, *folder});
    std::error_code ignored;
    const NginxSite site{fs::absolute(request.SiteFolder, ignored).lexically_normal().string(),
                         "80", request.UpdatePath, apps};
    if (Outcome ok = WriteNewFile((staging.Path() / kNginxExample).string(), NginxSiteConfig(site));
        !ok.Ok)
        return ok;

    // Into place. A new application arrives with one rename. Otherwise the release goes
    // first and request 1 last, so a client never sees a version announced whose files are
    // not there yet.
    const fs::path appFolder = fs::path(request.SiteFolder) / *folder;
    const fs::path target = appFolder / kReleasesFolder / request.Version;
    if (!fs::exists(appFolder, ignored)) {
        if (Outcome ok = Move(stagedApp, appFolder); !ok.Ok) return ok;
    } else {
        fs::create_directory(appFolder / kReleasesFolder, ignored);
        if (fs::exists(target, ignored))  // only with --force: the old one goes with the staging
            if (Outcome ok = Move(target, staging.Path() / "replaced"); !ok.Ok) return ok;
        if (Outcome ok = Move(stagedRelease, target); !ok.Ok) return ok;
        for (const auto& [name, text] : files) {
            if (Outcome ok = Move(stagedApp / name, appFolder / name); !ok.Ok) return ok;
            if (name == request2) fs::remove(appFolder / staleRequest2, ignored);
        }
    }
    if (Outcome ok =
            Move(staging.Path() / kNginxExample, fs::path(request.SiteFolder) / kNginxExample);
        !ok.Ok)
        return ok;

    std::string summary = "Published " + Quoted(request.AppName) + " " + request.Version +
                          " into " + appFolder.string() + ":\n";
    for (const std::string& archive : *archives)
        summary += "  " + (target / archive).string() + " (+ .minisig)\n";
    summary +=
        "nginx configuration: " + (fs::path(request.SiteFolder) / kNginxExample).string() + "\n";
    return summary;
}

}  // namespace rw::publish
