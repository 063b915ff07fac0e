/*
 * Places a newly staged nginx example into the site without overwriting a publisher's own changes.
 * SignedNginxExample closes the text with a checksum line, and PlaceNginxExample recomputes that
 * checksum on the file already in the site to choose between replacing it and putting the new text
 * beside it. Both build the line from the same two constants and the same hash, so writing and
 * recognising must change together.
 */
#include "NginxExample.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "SiteLayout.h"
#include "StagingFolder.h"
#include "TextFiles.h"
#include "platform/Utf8Path.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// Files already in sites are recognised by this exact wording: after a change to it they would
// count as edited.
constexpr const char* kChecksumLead = "# rw-publish wrote this file (checksum ";
constexpr const char* kChecksumTail = "); an edited file is kept and the new one written beside it\n";

// FNV-1a: enough to see that a person changed the text.
std::string Checksum(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Eight hex digits and the closing zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

// Whether the text is as rw-publish wrote it: its last line holds the checksum of the rest.
bool Unedited(const std::string& text) {
    // The last lead counts, and the comparison runs to the end of the file, so even a line added
    // below the checksum marks the text as edited.
    const std::size_t lead = text.rfind(kChecksumLead);
    return lead != std::string::npos &&
           text.substr(lead) == kChecksumLead + Checksum(text.substr(0, lead)) + kChecksumTail;
}

}  // namespace

std::string SignedNginxExample(const std::string& text) {
    return text + kChecksumLead + Checksum(text) + kChecksumTail;
}

Result<std::string> PlaceNginxExample(const std::string& staged, const std::string& site) {
    const fs::path example = Utf8Path(site) / kNginxExample;
    const fs::path beside = Utf8Path(site) / kNginxExampleNew;
    std::error_code error;
    std::optional<std::string> current;
    if (fs::exists(example, error)) {
        auto text = ReadWholeFile(example.string());
        if (!text) return Outcome::Failure(text.Message);
        current = *text;
    }
    if (!current || Unedited(*current)) {
        if (Outcome ok = Move(Utf8Path(staged), example); !ok.Ok) return ok;
        fs::remove(beside, error);  // what it offered is in the example now
        return "nginx configuration: " + example.string() + "\n";
    }
    auto fresh = ReadWholeFile(staged);
    if (!fresh) return Outcome::Failure(fresh.Message);
    if (*fresh == *current) return "nginx configuration: " + example.string() + "\n";
    if (Outcome ok = Move(Utf8Path(staged), beside); !ok.Ok) return ok;
    return "nginx configuration: " + example.string() +
           " is kept as you edited it; the configuration for the site as it is now is " +
           beside.string() + " (merge what changed, such as a new application's map line)\n";
}

}  // namespace rw::publish
