/*
 * Copies a release offer from one folder to another, and uses that to pass a new stable release on
 * to the channels that lag behind. Each file is written under a temporary name in the target
 * folder and then renamed, so a reader finds either the old file or the new one.
 */
#include "ChannelOffer.h"

#include "SiteLayout.h"
#include "StagingFolder.h"
#include "TextFiles.h"
#include "updateclient/UpdateProtocol.h"

namespace rw::publish {

namespace fs = std::filesystem;

namespace {

// Replaces `to` with a copy of `from` at once: the copy is written beside it and renamed.
Outcome ReplaceWithCopy(const fs::path& from, const fs::path& to) {
    auto text = ReadWholeFile(from.string());
    if (!text) return Outcome::Failure(text.Message);
    // In the same folder as the target, so the move is a plain rename.
    const fs::path fresh = to.parent_path() / ("." + to.filename().string() + ".new");
    std::error_code ignored;
    // Clears away what an interrupted run may have left under this name.
    fs::remove(fresh, ignored);
    if (Outcome ok = WriteNewFile(fresh.string(), *text); !ok.Ok) return ok;
    return Move(fresh, to);
}

}  // namespace

Outcome CopyOffer(const fs::path& from, const fs::path& to, bool withoutList) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error)
        return Outcome::Failure("cannot make \"" + to.string() + "\": " + error.message());
    for (const char* extension : {".rtf", ".txt"}) {
        const std::string name = std::string(kRequest2Stem) + extension;
        if (fs::exists(from / name, error)) {
            if (Outcome ok = ReplaceWithCopy(from / name, to / name); !ok.Ok) return ok;
        } else {
            fs::remove(to / name, error);  // the other form of the description stays alone
        }
    }
    if (!withoutList)
        for (const char* name : {kRequest3File, kRequest4File})
            if (Outcome ok = ReplaceWithCopy(from / name, to / name); !ok.Ok) return ok;
    return ReplaceWithCopy(from / kRequest1File, to / kRequest1File);
}

// With version 2.0, a channel that offers 1.9 or nothing gets stable's offer, and one that offers
// 2.1 keeps its own. The first failure ends the run, and channels copied before it keep their new
// offer.
Result<std::string> CarryStableIntoChannels(const fs::path& appFolder, const std::string& version) {
    std::string report;
    for (const std::string& channel : SiteChannels(appFolder)) {
        const fs::path folder = ChannelFolder(appFolder, channel);
        const auto offered = OfferedVersion(folder.string());
        if (offered && !IsNewerRelease(version, *offered)) continue;
        if (Outcome ok = CopyOffer(appFolder, folder); !ok.Ok) return Outcome::Failure(ok.Message);
        report += "The " + channel + " channel offers " + version + " too, as it is newer than " +
                  offered.value_or("nothing") + ".\n";
    }
    return report;
}

}  // namespace rw::publish
