/*
 * Builds a report on an application's channels and counts what fails to verify. The public key,
 * the folder and the recorded name are settled first, because the later checks need them. Then
 * each channel goes through its request files: version and date, signed action list, rollout
 * share, and finally the archives and deltas that list names. One fault counter is passed by
 * reference through these steps, so a bad file adds a line and the report goes on. At the end a
 * count above zero turns the report into a failure.
 */
#include "StatusCommand.h"

#include <filesystem>
#include <vector>

#include "KeyFiles.h"
#include "ReleaseNames.h"
#include "SiteLayout.h"
#include "TextFiles.h"
#include "core/Settings.h"
#include "platform/Utf8Path.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"
#include "release/RolloutShare.h"
#include "updateclient/UpdateProtocol.h"
#include "upgrade/ActionList.h"

namespace rw::publish {

namespace fs = std::filesystem;

namespace {

// One line on a file of the release: its size and whether it is the signed file the list
// names. `faults` counts the files that are not.
std::string FileLine(const fs::path& releaseFolder, const std::string& name,
                     const TArchiveDigest& digest, const std::string& what,
                     const std::string& keyLine, const std::string& appName,
                     const std::string& version, int& faults) {
    const fs::path file = releaseFolder / Utf8Path(name);
    // The text doubles as the success mark that the fault count below compares with, so both
    // spellings must stay the same.
    std::string verdict = "signature verifies";
    const auto signature = VerifyReleaseArchive(file.string(), name, keyLine);
    // The first failing check decides the verdict: the signature, then what its trusted comment
    // binds it to, then size and hash. The comment means something only once the signature holds.
    if (!signature.Verified) {
        verdict = signature.Message;
    } else if (std::string fault =
                   ArchiveBindingFault(signature.TrustedComment, name, appName, version);
               !fault.empty()) {
        verdict = fault;
    } else if (FileDigestOf(file.string()) != digest) {
        verdict = "not of the size and SHA-256 the action list names";
    }
    if (verdict != "signature verifies") ++faults;
    return "    " + name + " (" + what + ", " + std::to_string(digest.Size) + " bytes): " +
           verdict + "\n";
}

// What one channel's request folder offers.
std::string ChannelStatus(const fs::path& appFolder, const std::string& channel,
                          const std::string& appName, const std::string& keyLine, int& faults) {
    const fs::path requests = ChannelFolder(appFolder, channel);
    std::string report = "  " + channel + ": ";
    auto reply = ReadWholeFile((requests / kRequest1File).string());
    // A channel without request 1 is reported but counts as no fault.
    if (!reply) return report + "nothing published\n";
    const ReleaseReply offered = ParseReleaseReply(*reply);
    report += offered.Version + " of " + offered.Date;
    auto list = ReadWholeFile((requests / kRequest3File).string());
    auto signature = ReadWholeFile((requests / kRequest4File).string());
    // One fault is counted even when both files are missing, and the message is then the list's.
    if (!list || !signature) {
        ++faults;
        return report + "\n    " + (!list ? list.Message : signature.Message) + "\n";
    }
    const SignatureVerdict verdict = VerifySignedBytes(*list, *signature, kRequest3File, keyLine);
    // An empty message means the signature holds. Later findings are taken up only while no fault
    // is known, so the first one found is the one shown.
    std::string listFault = verdict.Message;
    if (listFault.empty())
        listFault = ActionListBindingFault(verdict.TrustedComment, appName, offered.Version);
    const RolloutShare share = RolloutShareOfComment(verdict.TrustedComment);
    if (listFault.empty()) listFault = share.Fault;
    if (listFault.empty())
        report += ", offered to " + std::to_string(share.Percent) + "% of installations\n" +
                  "    " + kRequest3File + ": signature verifies\n";
    else
        report += "\n    " + std::string(kRequest3File) + ": " + listFault + "\n";
    if (!listFault.empty()) ++faults;

    // The files are gone through even when the list itself failed, so one report can show several
    // faults of a channel.
    const TActionList actions = ReadActionListFile((requests / kRequest3File).string());
    // Channels share the application's one releases folder: a "beta" offering 1.3.0 is looked up
    // in releases/1.3.0, not below channels/beta.
    const fs::path releaseFolder = appFolder / kReleasesFolder / Utf8Path(offered.Version);
    for (std::size_t i = 0; i < actions.ReleaseFiles.size(); ++i)
        report += FileLine(releaseFolder, actions.ReleaseFiles[i], actions.ReleaseDigests[i],
                           "archive", keyLine, appName, offered.Version, faults);
    for (const TDeltaOffer& delta : actions.Deltas)
        report += FileLine(releaseFolder, delta.File, delta.Digest, "delta from " + delta.From,
                           keyLine, appName, offered.Version, faults);
    return report;
}

}  // namespace

Result<std::string> SiteStatus(const std::string& siteFolder, const std::string& appName,
                               const std::string& keyFileOrLine) {
    auto key = LoadPublicKey(keyFileOrLine);
    if (!key) return Outcome::Failure(key.Message);
    auto folder = AppFolderName(appName);
    if (!folder) return Outcome::Failure(folder.Message);
    const fs::path appFolder = Utf8Path(siteFolder) / *folder;
    if (!RecordedName(appFolder.string()))
        return Outcome::Failure("the site \"" + siteFolder + "\" holds no application \"" +
                                appName + "\"");
    const std::string keyLine = PublicKeyLine(*key);
    std::vector<std::string> channels = {kStableChannel};
    for (const std::string& channel : SiteChannels(appFolder)) channels.push_back(channel);
    std::string report = "\"" + appName + "\" in " + appFolder.string() + ":\n";
    int faults = 0;
    for (const std::string& channel : channels)
        report += ChannelStatus(appFolder, channel, appName, keyLine, faults);
    // One bad list and one bad delta make 2, and the failure message keeps the whole report.
    if (faults > 0)
        return Outcome::Failure(report + std::to_string(faults) +
                                " file(s) above do not verify: installations would refuse them");
    return report + "Every signature verifies.\n";
}

}  // namespace rw::publish
