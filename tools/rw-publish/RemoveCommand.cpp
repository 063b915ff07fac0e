/*
 * Takes one old version out of an application's site folder. The refusals come first and change
 * nothing on disk: a bad version name, a folder that offers nothing, a version still on offer in
 * the folder itself or in one of its channels, a missing release folder. The release folder is
 * then renamed away and deleted, and last the other releases are searched for deltas that start
 * from the removed version. Once the rename has succeeded, later trouble goes into the report
 * instead of making the call fail.
 */
#include "RemoveCommand.h"

#include <filesystem>

#include "ReleaseNames.h"
#include "SiteLayout.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseSignature.h"

namespace rw::publish {

namespace fs = std::filesystem;

Result<std::string> RemoveRelease(const std::string& appFolder, const std::string& version) {
    // The version becomes a path component below, so it has to pass before any path is built from
    // it.
    if (Outcome ok = CheckVersion(version); !ok.Ok) return ok;
    const auto offered = OfferedVersion(appFolder);
    if (!offered)
        return Outcome::Failure("\"" + appFolder + "\" has no " + kRequest1File +
                                ": give the folder of one application of the site (SITE/APP)");
    if (*offered == version)
        return Outcome::Failure("the site offers " + version +
                                " now; publish a newer release first, then remove " + version);
    // A channel that offers nothing yields an empty optional, which never equals a version, so it
    // does not block the removal.
    for (const std::string& channel : SiteChannels(Utf8Path(appFolder)))
        if (OfferedVersion(ChannelFolder(Utf8Path(appFolder), channel).string()) == version)
            return Outcome::Failure("the " + channel + " channel offers " + version +
                                    " now; publish a newer release there first, then remove " +
                                    version);
    const fs::path releases = Utf8Path(appFolder) / kReleasesFolder;
    const fs::path target = releases / Utf8Path(version);
    std::error_code error;
    // is_directory follows links, so a symbolic link to a folder would pass it; the second test
    // refuses the link itself.
    if (!fs::is_directory(target, error) || fs::is_symlink(target, error))
        return Outcome::Failure("\"" + appFolder + "\" holds no release " + version + " (no " +
                                target.string() + ")");

    // A rename first, so the release is gone from the site at once, whatever the removal of
    // its files takes.
    const fs::path leaving = Utf8Path(appFolder) / (".removing-" + version);
    // A removal that was cut short may have left this folder, and a rename onto a folder with
    // content fails. The rename sets the error code anew, so the outcome of this clearing is not
    // looked at.
    fs::remove_all(leaving, error);
    fs::rename(target, leaving, error);
    if (error)
        return Outcome::Failure("cannot remove " + target.string() + ": " + error.message());
    // The site no longer shows the release at this point, so a failure here is a note in the
    // report with the name of the folder left over.
    fs::remove_all(leaving, error);
    std::string report = "Removed " + target.string() + "\n";
    if (error) report += "  (" + leaving.string() + " is left: " + error.message() + ")\n";

    // Removing 1.2 looks for releases/1.3/from-1.2.zip, releases/1.4/from-1.2.zip and so on.
    const std::string delta = "from-" + version + ".zip";
    // The error code is reused from the removal above, which is why the report takes its message
    // before this loop starts.
    for (fs::directory_iterator it(releases, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path file = it->path() / delta;
        // A code of its own, so that a failed look at one folder does not end the loop through its
        // test of the shared one.
        std::error_code missing;
        if (!fs::exists(file, missing)) continue;
        if (it->path().filename().string() == *offered) {
            report += "Kept " + file.string() + ": the release offered now names it, and "
                      "installations still at " + version + " take it\n";
            continue;
        }
        std::error_code failed;
        fs::remove(file, failed);
        fs::remove(file.string() + kSignatureSuffix, failed);
        report += failed ? "Cannot remove " + file.string() + ": " + failed.message() + "\n"
                         : "Removed " + file.string() + " (+ " + kSignatureSuffix + ")\n";
    }
    return report;
}

}  // namespace rw::publish
