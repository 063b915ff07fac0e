/*
 * Decides what an application name, a version and a date may hold before they go into folder
 * names, addresses and requests. A name is refused for characters a request cannot carry and
 * otherwise reshaped into a folder name, while a version or a date is accepted or refused as it
 * stands.
 */
#include "ReleaseNames.h"

#include "platform/HttpUrl.h"

namespace rw::publish {
namespace {

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast each UTF-8 letter
    // outside ASCII would count as a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Result<std::string> AppFolderName(std::string_view appName) {
    for (const char c : appName) {
        if (IsControl(c)) return Outcome::Failure("the application name holds a control character");
        // The updater sends the name without encoding: these would end the value early.
        if (c == '&' || c == '#')
            return Outcome::Failure(std::string("the application name holds \"") + c +
                                    "\", which the updater's request cannot carry");
    }
    std::string folder;
    // A run of other characters becomes one dash, written only when a kept character follows, so
    // it never leads or trails: "My App (Beta)" gives "my-app-beta".
    bool pendingDash = false;
    for (const char c : appName) {
        if (IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-') {
            if (pendingDash && !folder.empty()) folder += '-';
            pendingDash = false;
            folder += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            pendingDash = true;
        }
    }
    // Short enough for archive names built from it to stay far below file-name limits.
    constexpr std::size_t kMaxFolderName = 64;
    if (folder.size() > kMaxFolderName) folder.resize(kMaxFolderName);
    // Trimmed after the cut, since the cut can leave a dash or dot at the end. A name such as ".."
    // ends up empty here and is refused below.
    const auto edge = [](char c) { return c == '.' || c == '-'; };
    while (!folder.empty() && edge(folder.front())) folder.erase(folder.begin());
    while (!folder.empty() && edge(folder.back())) folder.pop_back();
    if (folder.empty())
        return Outcome::Failure("the application name \"" + std::string(appName) +
                                "\" leaves no letter or digit for its folder on the site");
    return folder;
}

Outcome CheckVersion(std::string_view version) {
    const std::string quoted = "\"" + std::string(version) + "\"";
    if (version.empty()) return Outcome::Failure("the version is empty");
    // The loop below would refuse "/" and ";" too; these tests come first to give the reason.
    if (version.find('/') != std::string_view::npos)
        return Outcome::Failure("the version " + quoted +
                                " holds \"/\": it names a folder of the site");
    if (version.find(';') != std::string_view::npos)
        return Outcome::Failure("the version " + quoted +
                                " holds \";\", which separates version and date in request 1");
    if (version.size() > 64)
        return Outcome::Failure("the version " + quoted + " is longer than 64 bytes");
    // front() needs the test for an empty version above. This also keeps out "." and "..", which
    // would name existing folders.
    if (version.front() == '.')
        return Outcome::Failure("the version " + quoted + " begins with a dot");
    for (const char c : version) {
        if (!IsAsciiAlnum(c) && c != '.' && c != '_' && c != '-' && c != '+' && c != '~')
            return Outcome::Failure("the version " + quoted +
                                    " may hold only letters, digits and \". _ - + ~\": it "
                                    "becomes a folder name and part of the download address");
    }
    return Outcome::Success();
}

Outcome CheckDate(std::string_view date) {
    // No format is asked for: any text without control characters passes, the empty one included.
    for (const char c : date)
        if (IsControl(c)) return Outcome::Failure("the release date holds a control character");
    return Outcome::Success();
}

std::string RequestLineForm(std::string_view appName) { return EncodeForRequestLine(appName); }

}  // namespace rw::publish
