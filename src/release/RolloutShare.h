// The share of installations a release is offered to: a "rollout:PERCENT" field of the trusted
// comment of the action list's signature, so it is signed with the release and updaters that
// know nothing of rollouts pass over it.
//
// Every list the publisher's tool signs names its share, 100 included: a list without one is
// from before rollouts existed, and no one without the key can take the field out of a
// signed comment.
//
// Pure, but for the signature check (libsodium); any thread.
#pragma once

#include <string>

#include "core/RolloutNumber.h"

inline constexpr const char* kRolloutField = "rollout";

// The trusted-comment field that publishes to `percent` of installations.
std::string RolloutFieldText(int percent);

// The share a trusted comment names: 100 without the field; a fault for a value that is not a
// whole number from 0 to 100.
RolloutShare RolloutShareOfComment(const std::string& comment);

// The share of the release `version` of `appName`, read from its action list's signature
// (request 4) and checked against the keys of keySetting: a comment that does not verify,
// that is not that release's action list, or that publishes into a channel other than
// `channel` and stable, gives a fault.
RolloutShare SignedRolloutShare(const std::string& signatureText, const std::string& appName,
                                const std::string& version, const std::string& channel,
                                const std::string& keySetting);

// Why a trusted comment's channel ("channel:NAME"; none means stable) is not for an
// installation following `channel`; empty when it is. Stable takes only stable releases; any
// other channel takes its own and stable's.
std::string ChannelFault(const std::string& comment, const std::string& channel);
