// A publisher's withdrawal of a release: the signed action list of an older release whose
// trusted comment also names, in its "withdrawn" field, the versions it replaces (comma
// separated). It is the only thing that lets an installation take an older version, and only
// one whose version and application it names.
//
// Pure, no shared state; any thread.
#pragma once

#include <string>

// The trusted comment field that names the withdrawn versions.
inline constexpr const char* kWithdrawnField = "withdrawn";

// Why the action list `list`, with `signature` (the text of its ".minisig"), is not a
// withdrawal of `installed` of `appName` that offers `offered` instead, checked with
// publisherKeys (the release_public_key setting); empty when it is. Whether `offered` is
// older than `installed` is the caller's to check.
std::string WithdrawalFault(const std::string& list, const std::string& signature,
                            const std::string& publisherKeys, const std::string& appName,
                            const std::string& offered, const std::string& installed);
