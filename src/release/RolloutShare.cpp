/*
 * Reads rollout share and channel out of an action list's trusted comment. The signed path
 * verifies the comment, then its application and version, then its channel, and only then reads
 * the share. Any fault along the way gives share 0 with a text.
 */
#include "release/RolloutShare.h"

#include "core/StepOutcome.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"

std::string RolloutFieldText(int percent) {
    return std::string(kRolloutField) + ":" + std::to_string(percent);
}

RolloutShare RolloutShareOfComment(const std::string& comment) {
    const TrustedComment parsed = ParseTrustedComment(comment);
    const auto field = parsed.Fields.find(kRolloutField);
    if (field == parsed.Fields.end()) return {};
    const std::string& value = field->second;
    // The order matters: stoi throws on empty or non-digit text and on overflow, so it runs only
    // on one to three digits. "100" passes, "101" and "-5" are faults, and "007" counts as 7.
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) > 100)
        return {0, "the signed action list names a rollout share that is no percentage: " +
                       Quoted(value)};
    return {std::stoi(value), {}};
}

std::string ChannelFault(const std::string& comment, const std::string& channel) {
    const TrustedComment parsed = ParseTrustedComment(comment);
    const auto field = parsed.Fields.find("channel");
    // An empty `channel` follows stable, so a "beta" list is a fault for it, and the text below
    // then says "stable".
    if (field == parsed.Fields.end() || field->second == "stable" || field->second == channel)
        return {};
    return "the signed action list is published in the " + Quoted(field->second) +
           " channel, not in " + Quoted(channel.empty() ? std::string("stable") : channel);
}

RolloutShare SignedRolloutShare(const std::string& signatureText, const std::string& appName,
                                const std::string& version, const std::string& channel,
                                const std::string& keySetting) {
    // Needs only the signature text, so the share can be known before the list itself is at hand.
    const SignatureVerdict verdict = VerifySignedComment(signatureText, "the action list", keySetting);
    if (!verdict.Verified) return {0, verdict.Message};
    if (std::string fault = ActionListBindingFault(verdict.TrustedComment, appName, version);
        !fault.empty())
        return {0, std::move(fault)};
    if (std::string fault = ChannelFault(verdict.TrustedComment, channel); !fault.empty())
        return {0, std::move(fault)};
    return RolloutShareOfComment(verdict.TrustedComment);
}
