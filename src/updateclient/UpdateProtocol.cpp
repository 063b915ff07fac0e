/*
 * Builds request addresses, splits and checks release replies and orders versions, working from
 * the arguments alone.
 */
#include "updateclient/UpdateProtocol.h"

#include <algorithm>

std::string UpdateRequestUrl(const std::string& server, const std::string& linkForUpdate,
                             UpdateRequest request, const std::string& appName,
                             const std::string& installedVersion,
                             const std::string& channel) {
    std::string url = server + linkForUpdate + "?request=" +
                      std::to_string(static_cast<int>(request)) + "&appli_name=" + appName;
    if (request != UpdateRequest::Release) url += "&appli_version=" + installedVersion;
    // Stable installations ask as they always did, so every server and cache answers them.
    if (!channel.empty() && channel != "stable") url += "&channel=" + channel;
    return url;
}

ReleaseReply ParseReleaseReply(const std::string& body) {
    const auto separator = body.find(';');
    if (separator == std::string::npos) return {{}, body};
    // Only the first ";" separates: "1.2;May;x" gives the version "1.2" and the date "May;x".
    return {body.substr(0, separator), body.substr(separator + 1)};
}

std::string ReleaseVersionFault(const std::string& version) {
    // 64 bytes pass and 65 do not. The message gives the length, not the overlong text itself.
    if (version.size() > kMaxReleaseVersionBytes)
        return "the offered version is " + std::to_string(version.size()) + " bytes long";
    for (const char c : version) {
        // Where char is signed, bytes from 0x80 up, as in UTF-8 text, would be negative and count
        // as control bytes without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return "the offered version holds the control byte " + std::to_string(byte);
    }
    return {};
}

std::string ReleaseReplyText(const std::string& version, const std::string& date) {
    return version + ";" + date;
}

bool IsNewerRelease(std::string_view release, std::string_view installed) {
    // The installed version comes first, so this asks whether it sorts strictly before the
    // release; equal versions give false. "1.10" is not newer than "1.9", because "1" sorts before
    // "9".
    return std::lexicographical_compare(
        installed.begin(), installed.end(), release.begin(), release.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
}
