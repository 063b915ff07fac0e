// Fuzz target of the release check's reply handler: hands the bytes to it as the body of
// request 1 (no network: the fetch object is never started) and compares the version found
// with an installed one, as the check does.

#include <memory>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "core/UpdaterState.h"
#include "updateclient/ReleaseCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<std::string> body{std::string(rw::fuzz::Bytes(data, size))};
    TManageCheck check;
    UpdaterState.ReleaseVersion = "unchanged";
    UpdaterState.ReleaseDate = "unchanged";
    check.ReleaseReplyReceived(body);
    if (!check.RefusedReply.empty()) {
        // A version that is no text leaves both as they were.
        rw::fuzz::Check(UpdaterState.ReleaseVersion == "unchanged" &&
                            UpdaterState.ReleaseDate == "unchanged",
                        "a refused reply changed the release");
        return 0;
    }
    rw::fuzz::Check(ReleaseVersionFault(UpdaterState.ReleaseVersion).empty(),
                    "a version that is no text was taken");
    // The version and the date together are the body without its first ";".
    const bool split = UpdaterState.ReleaseVersion.size() + UpdaterState.ReleaseDate.size() +
                           (body->find(';') == std::string::npos ? 0 : 1) ==
                       body->size();
    rw::fuzz::Check(split, "the reply was not split at its first \";\"");
    rw::fuzz::Check(UpdaterState.ReleaseVersion.find(';') == std::string::npos,
                    "a version holding \";\"");
    const bool newer = IsNewerRelease(UpdaterState.ReleaseVersion, "1.0");
    rw::fuzz::Check(!(newer && IsNewerRelease("1.0", UpdaterState.ReleaseVersion)),
                    "both versions newer than the other");
    return 0;
}
