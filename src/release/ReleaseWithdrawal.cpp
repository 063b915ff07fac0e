/*
 * Decides whether a signed action list permits the move from the installed version to the offered
 * one. The signature is checked first, then the comment's binding to application and offered
 * version, and last its list of withdrawn versions. The first check that fails supplies the
 * returned text.
 */
#include "release/ReleaseWithdrawal.h"

#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"

namespace {

// Compares whole items without trimming: in "1.2,1.3" the version "1.3" matches at offset 4, while
// "1" matches nothing.
bool NamesVersion(const std::string& versions, const std::string& version) {
    std::size_t start = 0;
    while (start <= versions.size()) {
        const std::size_t end = std::min(versions.find(',', start), versions.size());
        if (versions.compare(start, end - start, version) == 0) return true;
        // After the last item this is size + 1, which ends the loop.
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string WithdrawalFault(const std::string& list, const std::string& signature,
                            const std::string& publisherKeys, const std::string& appName,
                            const std::string& offered, const std::string& installed) {
    if (publisherKeys.empty()) return "no publisher key to check a withdrawal with";
    const SignatureVerdict verdict =
        VerifySignedBytes(list, signature, "the action list", publisherKeys);
    if (!verdict.Verified) return verdict.Message;
    if (std::string fault = ActionListBindingFault(verdict.TrustedComment, appName, offered);
        !fault.empty())
        return fault;
    const TrustedComment comment = ParseTrustedComment(verdict.TrustedComment);
    const auto withdrawn = comment.Fields.find(kWithdrawnField);
    if (withdrawn == comment.Fields.end())
        return "the signed action list of " + offered + " withdraws no release";
    // An empty installed version would match an empty item, so it is refused beforehand.
    if (installed.empty() || !NamesVersion(withdrawn->second, installed))
        return "the signed action list of " + offered + " withdraws " + withdrawn->second +
               ", not " + installed;
    return {};
}
