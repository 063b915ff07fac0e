/*
 * Checks a pack request, from its own text to the state of the site, and stops at the first
 * failure, whose message goes back to the caller. CheckPackRequest takes the text, the notes'
 * extension, the release folder and the site's current offer in that order, and gives the
 * extension back because Pack names the description file with it. ReadNotes is a separate step
 * that loads the description within its size limit.
 */
#include "PackChecks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ReleaseFolderCheck.h"
#include "ReleaseNames.h"
#include "SiteLayout.h"
#include "TextFiles.h"
#include "core/StepOutcome.h"
#include "platform/Utf8Path.h"
#include "updateclient/UpdateProtocol.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;


// The absolute path without links, "." or ".." and without a final "/".
fs::path Resolved(const std::string& path) {
    std::error_code ignored;
    // weakly_canonical accepts a path whose last parts do not exist yet, as with a site folder
    // before its first pack.
    fs::path resolved = fs::weakly_canonical(fs::absolute(Utf8Path(path), ignored), ignored);
    // A path ending in "/" has an empty last element, which would spoil the comparison by elements
    // in CheckSourceFolder.
    if (!resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

Outcome CheckListEntries(const std::vector<std::string>& entries, const char* option) {
    for (const std::string& entry : entries) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and get an accented name refused.
        for (const char c : entry)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return Outcome::Failure(std::string(option) + " " + Quoted(entry) +
                                        " holds a control character");
        if (entry.empty()) return Outcome::Failure(std::string(option) + " is empty");
    }
    return Outcome::Success();
}

Outcome CheckServers(const std::vector<std::string>& servers) {
    // ActionListFor has two server fields to fill, so a third address would have no place.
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

// Names, servers, list entries and the update path: the request's own text.
Outcome CheckRequestText(const PackRequest& request) {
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
    return Outcome::Success();
}

Result<std::string> NotesExtension(const std::string& notesFile) {
    std::string extension = Utf8Path(notesFile).extension().string();
    // tolower is undefined for most negative values, hence the cast. "Notes.RTF" gives ".rtf", and
    // this lower-case form becomes part of the served file's name.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".rtf" && extension != ".txt")
        return Outcome::Failure("the notes " + Quoted(notesFile) +
                                " must be a .rtf or a .txt file");
    return extension;
}

// The release folder exists, holds only what the updater can install as it is, and does
// not hold the site.
Outcome CheckSourceFolder(const PackRequest& request) {
    std::error_code error;
    if (!fs::is_directory(Utf8Path(request.SourceFolder), error))
        return Outcome::Failure("the release folder " + Quoted(request.SourceFolder) +
                                " does not exist or is no folder; give the folder that holds "
                                "the release's files as they lie in an installation");
    // A site inside the release would be packed into the release itself.
    const fs::path source = Resolved(request.SourceFolder);
    const fs::path site = Resolved(request.SiteFolder);
    // The paths are compared element by element, and reaching the end of source means that site
    // begins with all of it. With the release in /srv/rel, the site /srv/rel/out is refused, and
    // so is /srv/rel itself, while /srv/rel2 passes because "rel2" differs from "rel"; a
    // comparison of plain text would refuse it.
    if (std::mismatch(source.begin(), source.end(), site.begin(), site.end()).first == source.end())
        return Outcome::Failure("the site " + Quoted(request.SiteFolder) +
                                " lies inside the release folder " + Quoted(request.SourceFolder));
    return CheckReleaseFolder(request.SourceFolder);
}

// The site may take this version of this application.
Outcome CheckSite(const PackRequest& request, const std::string& folder) {
    const fs::path appFolder = Utf8Path(request.SiteFolder) / folder;
    // Different names can give the same folder name, and two applications in one folder would
    // share their request files. A folder without a recorded name passes.
    if (auto recorded = RecordedName(appFolder.string()); recorded && *recorded != request.AppName)
        return Outcome::Failure("the site folder " + Quoted(folder) +
                                " belongs to the application " + Quoted(*recorded) + "; " +
                                Quoted(request.AppName) +
                                " would share it. Choose a name that differs in letters or digits");
    // A channel offers the newest of its own and stable's; a new one starts from stable's.
    auto offered = OfferedVersion(ChannelFolder(appFolder, request.Channel).string());
    // A channel without an offer of its own is measured against stable's; when neither offers
    // anything, this test lets the version through.
    if (!offered) offered = OfferedVersion(appFolder.string());
    if (offered && !request.Force && !IsNewerRelease(request.Version, *offered))
        return Outcome::Failure(
            "the version " + Quoted(request.Version) + " is not newer than " + Quoted(*offered) +
            ", which the site offers for " + Quoted(request.AppName) +
            ". The updater compares versions byte by byte (\"1.10\" comes before \"1.9\"), so "
            "installed copies would not take it. Use numbers of a fixed width (1.09, 1.10 or "
            "2026.12.15), or --force to publish it anyway");
    // Channels share this folder, so the test above does not cover this one: when a channel has
    // published 2.0 and stable offers 1.9, a stable 2.0 is newer than the offer but its folder is
    // there already.
    const fs::path releaseFolder = appFolder / kReleasesFolder / request.Version;
    std::error_code error;
    if (!request.Force && fs::exists(releaseFolder, error))
        return Outcome::Failure("the version " + Quoted(request.Version) +
                                " is published already (" + releaseFolder.string() +
                                "); use --force to replace it");
    return Outcome::Success();
}

}  // namespace

Result<std::string> CheckPackRequest(const PackRequest& request, const std::string& folder) {
    if (Outcome ok = CheckRequestText(request); !ok.Ok) return ok;
    auto extension = NotesExtension(request.NotesFile);
    if (!extension) return Outcome::Failure(extension.Message);
    if (Outcome ok = CheckSourceFolder(request); !ok.Ok) return ok;
    if (Outcome ok = CheckSite(request, folder); !ok.Ok) return ok;
    return extension;
}

Result<std::string> ReadNotes(const std::string& path) {
    const auto tooLarge = [&path](std::uintmax_t size) {
        return Outcome::Failure("the notes " + Quoted(path) + " hold " + std::to_string(size) +
                                " bytes; the updater shows a description of at most 16 MiB");
    };
    // Told before the whole file is read: it may be far larger than any description.
    std::error_code error;
    // On failure file_size gives the largest value of its type, so without the test of error a
    // missing file would be reported as too large; it is left to ReadWholeFile instead.
    if (const std::uintmax_t size = fs::file_size(Utf8Path(path), error);
        !error && size > kMaxNotesBytes)
        return tooLarge(size);
    auto notes = ReadWholeFile(path);
    if (!notes) return Outcome::Failure(notes.Message);
    // Measured again on what was read, since the file may have grown or its size may not have been
    // available.
    if (notes->size() > kMaxNotesBytes) return tooLarge(notes->size());
    return notes;
}

}  // namespace rw::publish
