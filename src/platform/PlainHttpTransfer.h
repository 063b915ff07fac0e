// PlainHttpTransfer: a plain GET over http, with no proxy in the way, made over a socket of
// the HTTP layer's own. The release check of every start is such a request, and loading
// libcurl with its thirty libraries costs more than all the rest of a start that finds no
// newer release. Everything more (https, proxies, credentials, ranges, posts, transfer codings
// other than chunked) goes through libcurl. A redirect is the caller's to follow.
//
// The same contract as the libcurl transfer: connect and low-speed limits, deadlines, and a
// session's Close() ending every wait at once (name lookups included).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/HttpTransfer.h"

class PlainHttpTransfer : public HttpTransfer {
  public:
    using HttpTransfer::HttpTransfer;
    // After a successful Send: the response has a transfer coding that only libcurl reads,
    // so the request must be made through it.
    virtual bool NeedsFullClient() const = 0;
    // After a successful Send: the absolute URL a redirect leads to; none for a final response.
    virtual std::optional<std::string> Redirect() const = 0;
};

// A transfer for a GET of `url` on `session`, or null when libcurl must make it: not http,
// a proxy may apply, or the URL or the agent text holds anything it would not send
// byte for byte as libcurl does.
std::unique_ptr<PlainHttpTransfer> MakePlainHttpTransfer(std::shared_ptr<HttpSession> session,
                                                         const std::string& url);
