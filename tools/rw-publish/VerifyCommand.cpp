/*
 * Checks one application folder from its offer down to its files and stops at the first fault. The
 * version from request 1 fixes both the download folder expected in request 3 and the releases
 * folder searched on disk. Next come the action list's own signature and its binding to name and
 * version, and only then the archives, deltas and publisher keys it names. Files that pass go into
 * the report and into a list of published files, which is finally handed to the check of each
 * given server. A failure returns its message without the report so far.
 */
#include "VerifyCommand.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "KeyFiles.h"
#include "ServedReleaseCheck.h"
#include "SiteLayout.h"
#include "TextFiles.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"
#include "upgrade/ActionList.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
    // tolower is undefined for negative char values, which non-ASCII bytes can have, hence the
    // detour through unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// getline can leave the "\r" of a CRLF line in place, so it is stripped with the blanks; text of
// nothing but these gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The keys of the [release] section, names in lower case, first occurrence kept.
std::map<std::string, std::string> ReleaseSection(const std::string& ini) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(ini);
    std::string line;
    bool inRelease = false;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.starts_with('[')) {
            // Another section header ends the section; a second [release] further down opens it
            // again.
            inRelease = Lower(line) == "[release]";
        } else if (inRelease) {
            // Split at the first "=", so "FileName1 = a=b.zip" gives the key "filename1" and the
            // value "a=b.zip".
            const std::size_t equals = line.find('=');
            // emplace changes nothing for a known key, so of two "filedir" lines the first counts.
            if (equals != std::string::npos)
                keys.emplace(Lower(Trimmed(line.substr(0, equals))),
                             Trimmed(line.substr(equals + 1)));
        }
    }
    return keys;
}

// A file of the release the action list names (an archive or a delta): there, signed as that
// file of this application and version, of the listed size and SHA-256.
Outcome VerifyReleaseFile(const fs::path& releaseFolder, const std::string& name,
                          const TArchiveDigest& digest, const std::string& keyLine,
                          const std::string& appName, const std::string& version) {
    const fs::path archive = releaseFolder / Utf8Path(name);
    std::error_code error;
    // An empty name would stand for the folder itself, and a slash could lead out of it; a listed
    // file has to lie directly in the release folder.
    if (name.empty() || name.find('/') != std::string::npos ||
        !fs::is_regular_file(archive, error))
        return Outcome::Failure("the archive \"" + name + "\" that " + kRequest3File +
                                " names is not in " + releaseFolder.string());
    const auto verdict = VerifyReleaseArchive(archive.string(), name, keyLine);
    if (!verdict.Verified) return Outcome::Failure(verdict.Message);
    // A good signature alone is not enough: the same key also signs other files and versions, so
    // the trusted comment has to match this one.
    if (std::string fault = ArchiveBindingFault(verdict.TrustedComment, name, appName, version);
        !fault.empty())
        return Outcome::Failure(fault);
    if (FileDigestOf(archive.string()) != digest)
        return Outcome::Failure("the archive \"" + name + "\" is not of the size and SHA-256 that " +
                                kRequest3File + " names");
    return Outcome::Success();
}

}  // namespace

Result<std::string> VerifyApplication(const std::string& appFolder,
                                      const std::string& keyFileOrLine,
                                      const std::vector<std::string>& serverUrls) {
    auto key = LoadPublicKey(keyFileOrLine);
    if (!key) return Outcome::Failure(key.Message);
    const fs::path app = Utf8Path(appFolder);
    // For "site/editor/" the normal form keeps the trailing slash and has an empty file name, so
    // "editor" comes from the parent path; "site/editor" gives it directly.
    const std::string folder = app.lexically_normal().filename().empty()
                                   ? app.lexically_normal().parent_path().filename().string()
                                   : app.lexically_normal().filename().string();

    auto version = OfferedVersion(appFolder);
    if (!version) return Outcome::Failure("\"" + appFolder + "\" has no readable " + kRequest1File);
    std::error_code error;
    // Either description format will do; only its presence is checked.
    if (!fs::exists(app / (std::string(kRequest2Stem) + ".rtf"), error) &&
        !fs::exists(app / (std::string(kRequest2Stem) + ".txt"), error))
        return Outcome::Failure("\"" + appFolder + "\" has no request2.rtf or request2.txt");
    auto ini = ReadWholeFile((app / kRequest3File).string());
    if (!ini) return Outcome::Failure(ini.Message);
    const auto release = ReleaseSection(*ini);

    const auto dir = release.find("filedir");
    const std::string expectedDir = ReleaseDownloadDir(folder, *version);
    // If request 1 offers 1.4.0 while request 3 still names /editor/releases/1.3.0, the two
    // disagree and the check ends here.
    if (dir == release.end() || dir->second != expectedDir)
        return Outcome::Failure(std::string(kRequest3File) + " names the download folder \"" +
                                (dir == release.end() ? "" : dir->second) + "\", but " +
                                kRequest1File + " offers version \"" + *version +
                                "\", whose folder is \"" + expectedDir + "\"");

    const std::string keyLine = PublicKeyLine(*key);
    const std::string appName = RecordedName(appFolder).value_or("");
    auto signature = ReadWholeFile((app / kRequest4File).string());
    if (!signature) return Outcome::Failure(signature.Message);
    const SignatureVerdict listVerdict = VerifySignedBytes(*ini, *signature, kRequest3File, keyLine);
    if (!listVerdict.Verified) return Outcome::Failure(listVerdict.Message);
    if (std::string fault = ActionListBindingFault(listVerdict.TrustedComment, appName, *version);
        !fault.empty())
        return Outcome::Failure(fault);
    const TActionList list = ReadActionListFile((app / kRequest3File).string());

    const fs::path releaseFolder = app / kReleasesFolder / Utf8Path(*version);
    std::string report;
    std::vector<PublishedFile> published;
    int count = 0;
    // Archive names are numbered from 1 and digests from 0, so filename2 pairs with
    // ReleaseDigests[1]. The first number not found ends the walk.
    for (int n = 1;; ++n) {
        const auto name = release.find("filename" + std::to_string(n));
        if (name == release.end()) break;
        const std::size_t index = static_cast<std::size_t>(n - 1);
        const fs::path archive = releaseFolder / Utf8Path(name->second);
        // With fewer digests than names a default digest is passed instead, so the index stays in
        // range.
        if (Outcome ok = VerifyReleaseFile(releaseFolder, name->second,
                                           index < list.ReleaseDigests.size()
                                               ? list.ReleaseDigests[index]
                                               : TArchiveDigest{},
                                           keyLine, appName, *version);
            !ok.Ok)
            return ok;
        report += "  " + archive.string() + ": signature, size and SHA-256 good\n";
        published.push_back({name->second, archive.string()});
        ++count;
    }
    // Deltas are optional, but a release has to name at least one archive.
    if (count == 0) return Outcome::Failure(std::string(kRequest3File) + " names no archive");
    for (const TDeltaOffer& delta : list.Deltas) {
        if (Outcome ok = VerifyReleaseFile(releaseFolder, delta.File, delta.Digest, keyLine,
                                           appName, *version);
            !ok.Ok)
            return ok;
        report += "  " + (releaseFolder / delta.File).string() + " (the delta from " +
                  delta.From + "): signature, size and SHA-256 good\n";
        published.push_back({delta.File, (releaseFolder / delta.File).string()});
    }
    // No publisher keys at all is fine, while a list that is present has to parse to at least one
    // key.
    if (!list.PublisherKeys.empty()) {
        std::string badKey;
        if (const auto keys = ParsePublisherKeys(list.PublisherKeys, &badKey); !keys || keys->empty())
            return Outcome::Failure(std::string(kRequest3File) +
                                    " hands on a malformed publisher key \"" + badKey +
                                    "\"; publish again with --trust and public key files");
        report += "  " + std::string(kRequest3File) + " hands on the publisher keys " +
                  list.PublisherKeys + "\n";
    }
    // Without URLs the local result stands alone; otherwise each server is checked for the same
    // files, and the first that fails ends the run.
    for (const std::string& url : serverUrls) {
        auto served = CheckServedRelease(url, expectedDir, published);
        if (!served) return Outcome::Failure(served.Message);
        report += *served;
    }
    return "Version " + *version + " of " + appFolder + " verifies:\n  " + kRequest3File +
           ": signed for " + appName + " " + *version + "\n" + report;
}

}  // namespace rw::publish
