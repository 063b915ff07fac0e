// The update server's protocol, shared by the updater and the publisher's tool: the address
// of each request, the reply to the release check, and the order of versions.
//
// Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class UpdateRequest : int {
    Release = 1,      // "version;date" of the newest release
    Description = 2,  // the release's description, RTF or plain text
    ActionList = 3,   // the action list, INI text
    ActionListSignature = 4,  // the publisher's minisign signature of request 3's bytes
};

// A server that sends fast without end must not be able to fill the memory: a reply longer
// than this is no answer. Descriptions with pictures stay far below.
inline constexpr std::size_t kMaxUpdateReplyBytes = 16 * 1024 * 1024;

// server + link + "?request=" + number + "&appli_name=" + application name, and for every
// request but the release check "&appli_version=" + the installed version, then
// "&channel=" + the channel for any channel but stable (servers that know no channels pass
// over it); plain concatenation: nothing is added between the pieces and no value is encoded.
std::string UpdateRequestUrl(const std::string& server, const std::string& linkForUpdate,
                             UpdateRequest request, const std::string& appName,
                             const std::string& installedVersion = {},
                             const std::string& channel = {});

// The release check's reply: the version before the first ";", the date after it. A reply
// without ";" names no version and is all date.
struct ReleaseReply {
    std::string Version;
    std::string Date;
};
ReleaseReply ParseReleaseReply(const std::string& body);
// Why a version named by the release check is no version at all: over 64 bytes, or a byte
// that is not printable text (a control, DEL). Empty when it is fine.
std::string ReleaseVersionFault(const std::string& version);
inline constexpr std::size_t kMaxReleaseVersionBytes = 64;

// The reply that offers `version` of `date`.
std::string ReleaseReplyText(const std::string& version, const std::string& date);

// Whether `release` is a newer version than `installed`: byte strings compared byte by byte
// as unsigned values, a longer string greater than its prefix; nothing numeric.
bool IsNewerRelease(std::string_view release, std::string_view installed);
