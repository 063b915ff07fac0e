/*
 * Cuts URLs and proxy lists apart by plain byte searches, without decoding or checking the pieces.
 * ResolveLocation builds on SplitHttpUrl, joining the base's scheme, origin or path to the
 * redirect's value. Schemes are compared in lower case, while origins, paths and queries keep the
 * case they came in.
 */
#include "platform/HttpUrl.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text) {
    std::string result(text);
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

std::optional<HttpUrlParts> SplitHttpUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    const auto authorityBegin = schemeEnd + 3;
    const auto authorityEnd = std::min(url.find_first_of("/?#", authorityBegin), url.size());
    if (authorityEnd == authorityBegin) return std::nullopt;

    HttpUrlParts parts;
    parts.scheme = Lower(url.substr(0, schemeEnd));
    parts.origin = std::string(url.substr(0, authorityEnd));
    std::string_view rest = url.substr(authorityEnd);
    const auto queryBegin = rest.find('?');
    if (queryBegin != std::string_view::npos) {
        parts.query = std::string(rest.substr(queryBegin + 1));
        rest = rest.substr(0, queryBegin);
    }
    parts.path = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
    return parts;
}

std::string EncodeForRequestLine(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            result += c;
        } else {
            result += '%';
            // High four bits first: a blank, 0x20, becomes "%20".
            result += kHex[byte >> 4];
            result += kHex[byte & 0x0F];
        }
    }
    return result;
}

std::string ProxyForScheme(std::string_view proxyList, std::string_view scheme) {
    std::string generic;
    const std::string wanted = Lower(scheme);
    std::size_t pos = 0;
    while (pos < proxyList.size()) {
        const auto end = std::min(proxyList.find_first_of(" ;\t", pos), proxyList.size());
        const std::string_view entry = proxyList.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // The first entry without "=" is only a fallback, so the scan goes on: "p:1 http=q:2"
            // gives "q:2" for http and "p:1" for https.
            if (generic.empty()) generic = std::string(entry);
        } else if (Lower(entry.substr(0, equals)) == wanted) {
            return std::string(entry.substr(equals + 1));
        }
    }
    return generic;
}

std::string ResolveLocation(std::string_view base, std::string_view location) {
    const auto parts = SplitHttpUrl(base);
    if (!parts) return {};
    const auto schemeEnd = location.find(':');
    // A colon ends a scheme only when a letter begins the value and scheme characters alone
    // precede the colon, so "a/b:c" stays relative. Testing schemeEnd > 0 first keeps location[0]
    // from being read on an empty value.
    const bool hasScheme =
        schemeEnd != std::string_view::npos && schemeEnd > 0 &&
        std::isalpha(static_cast<unsigned char>(location[0])) &&
        location.substr(0, schemeEnd).find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") ==
            std::string_view::npos;
    if (hasScheme) return std::string(location);
    // Must come before the "/" test, which would also match and append the new host to the old
    // origin.
    if (location.starts_with("//")) return parts->scheme + ":" + std::string(location);
    if (location.starts_with('/')) return parts->origin + std::string(location);
    if (location.starts_with('?')) return parts->origin + parts->path + std::string(location);
    // The path begins with "/", so rfind finds one: base path "/a/b" with "c" gives "/a/c".
    const std::string folder = parts->path.substr(0, parts->path.rfind('/') + 1);
    return parts->origin + folder + std::string(location);
}
