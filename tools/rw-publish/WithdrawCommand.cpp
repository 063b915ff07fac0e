#include "WithdrawCommand.h"

#include <ctime>
#include <filesystem>
#include <vector>

#include "KeyFiles.h"
#include "ListTerms.h"
#include "ReleaseNames.h"
#include "Signing.h"
#include "SigningKeyCheck.h"
#include "SiteLayout.h"
#include "TextFiles.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"
#include "release/ReleaseWithdrawal.h"
#include "updateclient/UpdateProtocol.h"

namespace rw::publish {

namespace fs = std::filesystem;

namespace {

// The versions the list offered now already withdraws, then `version`: installations still
// at an earlier withdrawn release go back too.
std::string WithdrawnVersions(const fs::path& appFolder, const std::string& version) {
    std::string versions = version;
    auto signatureText = ReadWholeFile((appFolder / kRequest4File).string());
    if (!signatureText) return versions;
    const auto signature = ParseMinisignSignature(*signatureText);
    if (!signature) return versions;
    const TrustedComment comment = ParseTrustedComment(signature->TrustedComment);
    if (const auto earlier = comment.Fields.find(kWithdrawnField);
        earlier != comment.Fields.end() && !earlier->second.empty())
        versions += "," + earlier->second;
    return versions;
}

bool Withdrawn(const std::string& versions, const std::string& version) {
    return ("," + versions + ",").find("," + version + ",") != std::string::npos;
}

// The newest release older than `version`, not withdrawn, that kept its request files; none
// when the site holds no such release.
std::optional<std::string> ReleaseToGoBackTo(const fs::path& releases, const std::string& version,
                                             const std::string& withdrawn) {
    std::optional<std::string> best;
    std::error_code error;
    for (fs::directory_iterator it(releases, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code missing;
        if (!IsNewerRelease(version, name) || Withdrawn(withdrawn, name) ||
            !fs::exists(it->path() / kRequest3File, missing) ||
            !fs::exists(it->path() / kRequest1File, missing))
            continue;
        if (!best || IsNewerRelease(name, *best)) best = name;
    }
    return best;
}

// The notes file a release kept ("request2.rtf" or ".txt"); empty when it kept none.
std::string KeptNotesName(const fs::path& release) {
    for (const char* extension : {".rtf", ".txt"}) {
        std::error_code missing;
        if (fs::exists(release / (std::string(kRequest2Stem) + extension), missing))
            return std::string(kRequest2Stem) + extension;
    }
    return {};
}

// Writes text beside `target` and renames it over `target`, so a client reads the old file
// or the new one, never a part.
Outcome Replace(const fs::path& target, const std::string& text) {
    const fs::path fresh = target.parent_path() / (".withdraw-" + target.filename().string());
    std::error_code error;
    fs::remove(fresh, error);
    if (Outcome ok = WriteNewFile(fresh.string(), text); !ok.Ok) return ok;
    fs::rename(fresh, target, error);
    if (!error) return Outcome::Success();
    fs::remove(fresh, error);
    return Outcome::Failure("cannot write " + target.string() + ": " + error.message());
}

}  // namespace

Result<std::string> Withdraw(const WithdrawRequest& request) {
    if (Outcome ok = CheckVersion(request.Version); !ok.Ok) return ok;
    auto folder = AppFolderName(request.AppName);
    if (!folder) return Outcome::Failure(folder.Message);
    const fs::path appFolder = Utf8Path(request.SiteFolder) / *folder;
    const auto offered = OfferedVersion(appFolder.string());
    if (!offered)
        return Outcome::Failure("\"" + request.SiteFolder + "\" holds no application \"" +
                                request.AppName + "\" (no " + (appFolder / kRequest1File).string() +
                                ")");
    if (*offered != request.Version)
        return Outcome::Failure("the site offers " + *offered + ", not " + request.Version +
                                ": only the release offered now can be withdrawn");

    const std::string withdrawn = WithdrawnVersions(appFolder, request.Version);
    const fs::path releases = appFolder / kReleasesFolder;
    const auto previous = ReleaseToGoBackTo(releases, request.Version, withdrawn);
    if (!previous)
        return Outcome::Failure(
            "the site holds no release older than " + request.Version +
            " with its request files to offer again (releases packed by this version of "
            "rw-publish keep them); publish a fixed release newer than " + request.Version +
            " instead");
    auto key = LoadSecretKey(request.SecretKeyFile);
    if (!key) return Outcome::Failure(key.Message);
    if (Outcome ok =
            CheckSigningKey(appFolder.string(), *key, request.SecretKeyFile, /*newKeyGiven=*/false);
        !ok.Ok)
        return ok;

    const fs::path release = releases / Utf8Path(*previous);
    auto list = ReadWholeFile((release / kRequest3File).string());
    if (!list) return Outcome::Failure(list.Message);
    auto reply = ReadWholeFile((release / kRequest1File).string());
    if (!reply) return Outcome::Failure(reply.Message);
    const std::string notesName = KeptNotesName(release);
    std::optional<std::string> notes;
    if (!notesName.empty()) {
        auto text = ReadWholeFile((release / notesName).string());
        if (!text) return Outcome::Failure(text.Message);
        notes = *text;
    }
    // The statement: the older release's list, bound to it as ever, and naming what it
    // replaces; only the publisher's key makes one.
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    ListTerms terms;
    terms.Withdrawn = withdrawn;
    auto signature =
        SignText(*list, *key, ActionListComment(timestamp, request.AppName, *previous, terms));
    if (!signature) return Outcome::Failure(signature.Message);

    // Request 1 last: until it changes, installations of the withdrawn release are offered
    // nothing, and others refuse a list that is not for the version they were offered.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {kRequest3File, *list}, {kRequest4File, *signature}})
        if (Outcome ok = Replace(appFolder / name, text); !ok.Ok) return ok;
    if (notes) {
        if (Outcome ok = Replace(appFolder / notesName, *notes); !ok.Ok) return ok;
        const std::string stale =
            std::string(kRequest2Stem) + (notesName.ends_with(".rtf") ? ".txt" : ".rtf");
        std::error_code ignored;
        fs::remove(appFolder / stale, ignored);
    }
    if (Outcome ok = Replace(appFolder / kRequest1File, *reply); !ok.Ok) return ok;
    return "Withdrew \"" + request.AppName + "\" " + request.Version + ": " +
           appFolder.string() + " offers " + *previous +
           " again; installations of " + withdrawn + " return to it\n";
}

}  // namespace rw::publish
