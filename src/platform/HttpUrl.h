// Pieces of an absolute URL as the HTTP layer sends them: the origin that picks the
// connection, and the path and query that make up the request line.
//
// Pure functions, no network, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct HttpUrlParts {
    std::string scheme;                // lower case: "http" or "https"
    std::string origin;                // scheme "://" authority, as written
    std::string path;                  // begins with "/"; "#" and everything after it kept
    std::optional<std::string> query;  // after the first "?", without it
};

// Splits "scheme://authority[/path][?query]". None when there is no scheme or no
// authority. Nothing is decoded; a "#" is an ordinary byte, not the start of a fragment.
std::optional<HttpUrlParts> SplitHttpUrl(std::string_view url);

// Percent-encodes exactly the bytes that cannot stand in a request line: blanks, controls
// (below 0x21), DEL and bytes above 0x7E. Every other byte is kept, "%", "&" and "#"
// included, so values reach the server as they were written.
std::string EncodeForRequestLine(std::string_view bytes);

// The proxy for `scheme` out of a proxy list: "host:port" (every scheme) or entries such as
// "http=host:port https=host:port" separated by blanks or ";". Empty when none applies.
std::string ProxyForScheme(std::string_view proxyList, std::string_view scheme);

// The absolute URL that a redirect's Location value `location` leads to from `base` (an
// absolute URL): an absolute value as it is, "//host/..." with the base's scheme, "/path"
// on the base's origin, "?query" on the base's path, anything else beside the base's last
// path segment. Empty when `base` is not an absolute URL. Nothing is decoded or simplified.
std::string ResolveLocation(std::string_view base, std::string_view location);
