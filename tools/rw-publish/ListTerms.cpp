/*
 * Reads the terms out of a published action list's signature and signs the list again with other
 * terms. Reading verifies the signature first and takes application, version, share, channel and
 * withdrawal from the verified comment. Writing builds a new comment from these values, signs the
 * unchanged list text with it and replaces both files. A caller that changes one term should start
 * from the terms it read, because a term left at its default is written as that default.
 */
#include "ListTerms.h"

#include <algorithm>
#include <ctime>

#include "Signing.h"
#include "SiteLayout.h"
#include "StagingFolder.h"
#include "TextFiles.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"
#include "release/ReleaseWithdrawal.h"
#include "release/RolloutShare.h"

namespace rw::publish {

namespace fs = std::filesystem;

// Joins the fields with tabs, the separator between them, so a value must not contain one. For the
// channel "beta" and the withdrawn releases "1.1,1.2" the comment ends in the share, the channel
// field and then the withdrawal field.
std::string ActionListComment(const std::string& timestamp, const std::string& appName,
                              const std::string& version, const ListTerms& terms) {
    // The terms follow the fields that were there before them, which readers may look for
    // as they were.
    std::string comment = "timestamp:" + timestamp + "\tapp:" + appName + "\tversion:" + version +
                          "\tactionlist\t" + RolloutFieldText(terms.RolloutPercent);
    if (terms.Channel != kStableChannel) comment += "\tchannel:" + terms.Channel;
    // A share or channel signed anew must not drop a withdrawal.
    if (!terms.Withdrawn.empty()) comment += std::string("\t") + kWithdrawnField + ":" + terms.Withdrawn;
    return comment;
}

// libsodium's secret key is the 32-byte seed followed by the 32-byte public key, so bytes 32 to 63
// can be copied without any computation.
std::string PublicKeyLineOf(const SecretKey& key) {
    PublicKey pub;
    pub.KeyId = key.KeyId;
    std::copy(key.Key.data() + 32, key.Key.data() + 64, pub.Key.begin());
    return PublicKeyLine(pub);
}

Result<PublishedList> ReadPublishedList(const fs::path& requestFolder, const SecretKey& key) {
    auto list = ReadWholeFile((requestFolder / kRequest3File).string());
    if (!list) return Outcome::Failure(list.Message);
    auto signature = ReadWholeFile((requestFolder / kRequest4File).string());
    if (!signature) return Outcome::Failure(signature.Message);
    const SignatureVerdict verdict = VerifySignedBytes(
        *list, *signature, (requestFolder / kRequest3File).string(), PublicKeyLineOf(key));
    if (!verdict.Verified)
        return Outcome::Failure(verdict.Message +
                                " (only the key that signed the offered release can change it)");
    const TrustedComment comment = ParseTrustedComment(verdict.TrustedComment);
    // A missing field reads as empty text. That is why an absent channel keeps the default set in
    // ListTerms, and an absent withdrawal means none.
    const auto field = [&](const char* name) {
        const auto it = comment.Fields.find(name);
        return it == comment.Fields.end() ? std::string() : it->second;
    };
    // Filled by position, so the order must follow the members of PublishedList.
    PublishedList published{*list, field("app"), field("version"), field("timestamp"), {}};
    const RolloutShare share = RolloutShareOfComment(verdict.TrustedComment);
    // An unreadable share is an error and not taken as 100; otherwise signing again could widen a
    // limited rollout.
    if (!share.Fault.empty()) return Outcome::Failure(share.Fault);
    published.Terms.RolloutPercent = share.Percent;
    if (const std::string channel = field("channel"); !channel.empty())
        published.Terms.Channel = channel;
    published.Terms.Withdrawn = field(kWithdrawnField);
    return published;
}

Outcome WriteSignedList(const fs::path& requestFolder, const PublishedList& list,
                        const ListTerms& terms, const SecretKey& key) {
    // The time of this signing; the timestamp read with the list is not carried over.
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    auto signature =
        SignText(list.List, key, ActionListComment(timestamp, list.AppName, list.Version, terms));
    if (!signature) return Outcome::Failure(signature.Message);
    std::error_code error;
    // The error is not examined here: without the folder, the first write below fails and reports
    // it.
    fs::create_directories(requestFolder, error);
    // The list first: until its signature follows, the old signature refuses the new list
    // only when the list changed, and then the updater says so and tries again later.
    for (const auto& [name, text] : {std::pair{kRequest3File, list.List},
                                     std::pair{kRequest4File, *signature}}) {
        const fs::path target = requestFolder / name;
        // Each file is written in full under a dotted name in the same folder and then moved over
        // the target, so a request never meets a half-written file. The removal before it clears
        // what an interrupted run left.
        const fs::path fresh = requestFolder / (std::string(".") + name + ".new");
        fs::remove(fresh, error);
        if (Outcome ok = WriteNewFile(fresh.string(), text); !ok.Ok) return ok;
        if (Outcome ok = Move(fresh, target); !ok.Ok) return ok;
    }
    return Outcome::Success();
}

}  // namespace rw::publish
