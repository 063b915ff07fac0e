/*
 * Splits trusted comments into fields and words and compares them with the release that was
 * offered. The two binding checks parse the comment and return the first mismatch as a text, empty
 * meaning a match. They do no cryptography, so the comment must have been verified before.
 */
#include "release/ReleaseManifest.h"

#include <utility>

#include "core/StepOutcome.h"
#include "platform/Sha256.h"

namespace {


// Why the comment's `name` field is not `expected`; empty when it is.
std::string FieldFault(const TrustedComment& comment, const std::string& name,
                       const std::string& expected, const std::string& what) {
    // A missing field is a fault just like a wrong one, so a comment that leaves out the version
    // binds nothing.
    const auto field = comment.Fields.find(name);
    if (field == comment.Fields.end()) return what + " names no " + name;
    if (field->second != expected)
        return what + " is for " + name + " " + Quoted(field->second) + ", not " + Quoted(expected);
    return {};
}

}  // namespace

TrustedComment ParseTrustedComment(const std::string& text) {
    TrustedComment comment;
    std::size_t start = 0;
    // The last part ends at text.size(), which puts start one past it and ends the loop; a
    // trailing tab only adds an empty part, which is dropped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\t', start), text.size());
        const std::string part = text.substr(start, end - start);
        const std::size_t colon = part.find(':');
        // Splits at the first colon, so "file:a:b" gives "file" the value "a:b". emplace keeps the
        // first of two fields with the same name.
        if (colon != std::string::npos)
            comment.Fields.emplace(part.substr(0, colon), part.substr(colon + 1));
        else if (!part.empty())
            comment.Words.insert(part);
        start = end + 1;
    }
    return comment;
}

std::string ActionListBindingFault(const std::string& text, const std::string& appName,
                                   const std::string& version) {
    const TrustedComment comment = ParseTrustedComment(text);
    const std::string what = "the signed action list";
    if (!comment.Words.contains("actionlist")) return what + " is not signed as an action list";
    if (std::string fault = FieldFault(comment, "app", appName, what); !fault.empty()) return fault;
    return FieldFault(comment, "version", version, what);
}

std::string ArchiveBindingFault(const std::string& text, const std::string& file,
                                const std::string& appName, const std::string& version) {
    const TrustedComment comment = ParseTrustedComment(text);
    const std::string what = "the signature of " + Quoted(file);
    // The mirror of the test in ActionListBindingFault: the word keeps a list's signature from
    // passing as an archive's.
    if (comment.Words.contains("actionlist")) return what + " is an action list's";
    for (const auto& [name, expected] :
         {std::pair{"file", file}, std::pair{"app", appName}, std::pair{"version", version}}) {
        if (std::string fault = FieldFault(comment, name, expected, what); !fault.empty())
            return fault;
    }
    return {};
}

std::optional<TArchiveDigest> FileDigestOf(const std::string& path) {
    std::optional<Sha256FileDigest> digest = Sha256OfFile(path);
    if (!digest) return std::nullopt;
    return TArchiveDigest{digest->size, std::move(digest->hex)};
}
