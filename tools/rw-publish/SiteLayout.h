// Where a published site keeps each application's files, and what the site holds today.
// Reads the disk; blocking, calling thread.
//
//   SITE/nginx.conf.example
//   SITE/<folder>/appli_name.txt       the name as the updater's settings give it
//   SITE/<folder>/request1.txt         "version;date"
//   SITE/<folder>/request2.rtf | .txt  the release description
//   SITE/<folder>/request3.ini         the action list
//   SITE/<folder>/request3.ini.minisig its signature (request 4)
//   SITE/<folder>/releases/<version>/  the archives and their ".minisig" signatures
//   SITE/<folder>/channels/<channel>/  request 1 to 4 of a channel other than stable, over
//                                      the same releases folder
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "NginxConfig.h"

namespace rw::publish {

inline constexpr const char* kNameFile = "appli_name.txt";
inline constexpr const char* kRequest1File = "request1.txt";
inline constexpr const char* kRequest2Stem = "request2";
inline constexpr const char* kRequest3File = "request3.ini";
inline constexpr const char* kRequest4File = "request3.ini.minisig";
inline constexpr const char* kReleasesFolder = "releases";
inline constexpr const char* kNginxExample = "nginx.conf.example";
inline constexpr const char* kChannelsFolder = "channels";

// The version request 1 offers now (the part before the first ";"); none when the
// application has no request 1 file yet.
std::optional<std::string> OfferedVersion(const std::string& appFolder);

// The name recorded for an application folder; none when there is none.
std::optional<std::string> RecordedName(const std::string& appFolder);

// Every application of the site (visible folders with a recorded name), sorted by folder.
std::vector<SiteApplication> SiteApplications(const std::string& siteRoot);

// The download folder of a version as request 3 names it: "/<folder>/releases/<version>".
std::string ReleaseDownloadDir(const std::string& folder, const std::string& version);

// Where a channel's request files lie: the application's folder for stable, its folder below
// "channels" for any other.
std::filesystem::path ChannelFolder(const std::filesystem::path& appFolder,
                                    const std::string& channel);

// Why `channel` cannot name a channel (1 to 32 lower-case letters, digits and "-", as the
// updater's request and the web server's configuration carry it as it is); empty when it can.
std::string ChannelNameFault(const std::string& channel);

// The channels other than stable that an application's folder holds, sorted.
std::vector<std::string> SiteChannels(const std::filesystem::path& appFolder);

}  // namespace rw::publish
