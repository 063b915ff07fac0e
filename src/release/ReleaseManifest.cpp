#include "release/ReleaseManifest.h"

#include <sodium.h>

#include <fstream>
#include <vector>

#include "core/StepOutcome.h"
#include "platform/Utf8Path.h"

namespace {


// Why the comment's `name` field is not `expected`; empty when it is.
std::string FieldFault(const TrustedComment& comment, const std::string& name,
                       const std::string& expected, const std::string& what) {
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
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\t', start), text.size());
        const std::string part = text.substr(start, end - start);
        const std::size_t colon = part.find(':');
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
    if (comment.Words.contains("actionlist")) return what + " is an action list's";
    for (const auto& [name, expected] :
         {std::pair{"file", file}, std::pair{"app", appName}, std::pair{"version", version}}) {
        if (std::string fault = FieldFault(comment, name, expected, what); !fault.empty())
            return fault;
    }
    return {};
}

std::optional<TArchiveDigest> FileDigestOf(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) return std::nullopt;
    if (sodium_init() < 0) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> block(1 << 20);
    std::int64_t size = 0;
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = file.gcount();
        if (got <= 0) break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                                  static_cast<unsigned long long>(got));
        size += got;
    }
    if (file.bad()) return std::nullopt;
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, hash);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return TArchiveDigest{size, hex};
}
