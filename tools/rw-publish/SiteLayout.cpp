/*
 * Answers what a site holds and where it lies, from folder names and small text files. Nothing is
 * cached, so each listing or lookup reads the disk again and shows its present state. Listings
 * skip entries that do not qualify instead of failing, and come back sorted. The path helpers
 * touch no disk: they only join or check names.
 */
#include "SiteLayout.h"

#include <algorithm>
#include <filesystem>

#include "TextFiles.h"
#include "platform/Utf8Path.h"
#include "updateclient/UpdateProtocol.h"

namespace rw::publish {

namespace fs = std::filesystem;

std::optional<std::string> OfferedVersion(const std::string& appFolder) {
    auto text = ReadWholeFile((Utf8Path(appFolder) / kRequest1File).string());
    if (!text) return std::nullopt;
    return ParseReleaseReply(*text).Version;
}

std::optional<std::string> RecordedName(const std::string& appFolder) {
    auto text = ReadWholeFile((Utf8Path(appFolder) / kNameFile).string());
    if (!text) return std::nullopt;
    return *text;
}

std::vector<SiteApplication> SiteApplications(const std::string& siteRoot) {
    std::vector<SiteApplication> apps;
    std::error_code error;
    // An unreadable or absent site leaves the error set, so the loop never starts and the list is
    // empty.
    for (fs::directory_iterator it(Utf8Path(siteRoot), error), end; !error && it != end;
         it.increment(error)) {
        // Hidden folders are work in progress of a publish, not applications.
        if (!it->is_directory(error) || it->path().filename().string().starts_with('.')) continue;
        if (auto name = RecordedName(it->path().string()))
            apps.push_back({*name, it->path().filename().string()});
    }
    // Directory iteration has no promised order.
    std::sort(apps.begin(), apps.end(), [](const SiteApplication& a, const SiteApplication& b) {
        return a.Folder < b.Folder;
    });
    return apps;
}

// Folder "editor" and version "1.2.0" give "/editor/releases/1.2.0", with forward slashes on each
// platform because it is a download path.
std::string ReleaseDownloadDir(const std::string& folder, const std::string& version) {
    return "/" + folder + "/" + kReleasesFolder + "/" + version;
}

fs::path ChannelFolder(const fs::path& appFolder, const std::string& channel) {
    // Stable has no folder of its own: "beta" maps to appFolder/channels/beta, "stable" to
    // appFolder itself.
    if (channel == "stable") return appFolder;
    return appFolder / kChannelsFolder / channel;
}

std::string ChannelNameFault(const std::string& channel) {
    if (channel.empty() || channel.size() > 32 ||
        channel.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
        return "a channel name is 1 to 32 lower-case letters, digits and \"-\", not \"" +
               channel + "\"";
    return {};
}

std::vector<std::string> SiteChannels(const fs::path& appFolder) {
    std::vector<std::string> channels;
    std::error_code error;
    // A folder such as "Beta" breaks the name rule and is not listed.
    for (fs::directory_iterator it(appFolder / kChannelsFolder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_directory(error) && ChannelNameFault(it->path().filename().string()).empty())
            channels.push_back(it->path().filename().string());
    std::sort(channels.begin(), channels.end());
    return channels;
}

}  // namespace rw::publish
