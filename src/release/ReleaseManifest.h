// What binds a signed release to the one that was offered: the trusted comments of the action
// list's signature and of each archive's name the application and the version (and the
// archive's file), and the action list names each archive's size and SHA-256.
//
// Pure, but for FileDigestOf, which reads the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

// What the publisher's list says of one release archive: its size and SHA-256 (lower-case
// hex); a size of -1 and an empty hash when the list does not say.
struct TArchiveDigest {
    std::int64_t Size = -1;
    std::string Sha256;

    bool Known() const { return Size >= 0 && Sha256.size() == 64; }
    bool operator==(const TArchiveDigest&) const = default;
};

// A trusted comment: "name:value" fields and plain words, separated by tabs.
struct TrustedComment {
    std::map<std::string, std::string> Fields;
    std::set<std::string> Words;
};
TrustedComment ParseTrustedComment(const std::string& text);

// Why the comment of a verified action list does not bind it to `appName` at `version`;
// empty when it does.
std::string ActionListBindingFault(const std::string& comment, const std::string& appName,
                                   const std::string& version);

// Why the comment of a verified archive signature does not name `file` of `appName` at
// `version`; empty when it does.
std::string ArchiveBindingFault(const std::string& comment, const std::string& file,
                                const std::string& appName, const std::string& version);

// The size and SHA-256 of a file; none when it cannot be read.
std::optional<TArchiveDigest> FileDigestOf(const std::string& path);
