// HTTP client: sessions and requests, the seam between the program and the system's
// HTTP service.
//
// A session holds what every request on it shares: the agent text, the proxy choice and the
// proxy credentials. A request is opened on a session, returns once the status line and the
// headers of the final response have arrived (redirects followed), and then hands out its
// status, its Content-Length and its body in pieces.
//
// Threads: a session may be used from several threads at once. Close() may be called from
// any thread; it makes every pending open or read on the session return at once with a
// failure, and every later open fail without network traffic. A request belongs to the
// thread that opened it.
//
// Nothing here waits for ever: the connect and the low-speed limits below end every transfer
// whose peer has stopped answering or only drips its reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpLiveTransfers.h"

class HttpRequest;
class HttpTransfer;

// How a session reaches servers. The settings file holds it as a number, which its reader
// turns into one of these (HttpAccessOfSetting).
enum class HttpAccess {
    Preconfigured,        // the environment's proxy rules (http_proxy, no_proxy, ...)
    Direct,               // never a proxy, whatever the environment says
    NamedProxy,           // the session's proxy: "host:port" or "http=host:port https=..."
    PreconfiguredNoAuto,  // as Preconfigured: there is no automatic discovery to switch off
    Unknown,              // a number that names none of these: no session opens with it
};

// A connection that is not made within this long is given up, like the system client the
// program was written for; a fetch with its own time limit ends earlier.
inline constexpr std::chrono::seconds kHttpConnectTimeout{60};
// A transfer that moves fewer than kHttpLowSpeedLimit bytes a second for kHttpLowSpeedTime
// fails. This ends a peer that has fallen silent, and one that drips its reply (a byte now
// and then keeps a plain silence limit from striking), so the updater or a download's retry
// can go on; real servers and links are far faster.
inline constexpr long kHttpLowSpeedLimit = 1024;
inline constexpr std::chrono::seconds kHttpLowSpeedTime{30};
// Redirect chains longer than this are a server fault, not a route.
inline constexpr long kHttpMaxRedirects = 10;

// How the program reaches servers, as its settings give it: the access type and, for a
// named proxy, the proxy's address and the credentials that go to the proxy alone.
struct NetworkSettings {
    HttpAccess access = HttpAccess::Preconfigured;
    std::string proxy;      // with HttpAccess::NamedProxy only
    std::string proxyUser;  // sent to the proxy only, never to a server
    std::string proxyPassword;
};

struct HttpSessionSettings {
    std::string agent;  // User-Agent of every request
    NetworkSettings network;
    std::chrono::seconds connectTimeout = kHttpConnectTimeout;
    long lowSpeedLimit = kHttpLowSpeedLimit;  // bytes per second
    std::chrono::seconds lowSpeedTime = kHttpLowSpeedTime;
};

// How an operation on a request ended.
enum class HttpOutcome {
    Ok,
    Failed,   // network or protocol failure, or a time-out of the layer
    Aborted,  // the session was closed under it
};

// A request by URL with more than a plain GET asks for (downloads).
struct HttpRequestOptions {
    std::string verb = "GET";
    // Basic credentials for the URL's own server. They are never sent to a proxy, nor to
    // another host that a redirect leads to. Both empty for none.
    std::string user;
    std::string password;
    // Above 0: ask for the body from this byte on (a Range request). The server may still
    // answer 200 with the whole body; the caller looks at the status.
    std::uint64_t rangeFrom = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    // A new session, or null when the settings cannot make one (an unknown access type, a
    // named proxy without a proxy name). With a named proxy the session starts with the
    // settings' proxy credentials; other access types send none. Does no network traffic.
    static std::shared_ptr<HttpSession> Open(HttpSessionSettings settings);

    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    ~HttpSession();

    // Replaces the credentials sent to the named proxy of this session (after a 407, say);
    // empty texts send none.
    void SetProxyCredentials(std::string user, std::string password);

    // GET of an absolute http or https URL, never answered from a cache. Blocks until the
    // final response's status line and headers have arrived. Null when the URL cannot be
    // opened, the transfer fails, or the session is or gets closed. Bytes of the URL that
    // cannot stand in a request line (blanks, controls, non-ASCII) are sent percent-encoded;
    // every other byte, "#" included, reaches the server as it is (except that in a URL with
    // a "#" the hex digits of escapes arrive in lower case).
    // When it returns null and `failure` is given, `*failure` says why in a few words for a
    // log line ("connection refused", "time-out", "host not found", "session closed", ...).
    std::unique_ptr<HttpRequest> OpenUrl(const std::string& url, std::string* failure = nullptr);

    // A request by absolute http or https URL (port and all as written), not sent yet: call
    // Send() on it. Null when the URL cannot be used or the session is closed.
    std::unique_ptr<HttpRequest> PrepareUrl(const std::string& url,
                                            const HttpRequestOptions& options);

    // Ends the session: pending opens and reads on it return at once with Aborted, later
    // ones fail. Safe from any thread and more than once.
    void Close();
    bool IsClosed() const;

  private:
    friend class HttpTransfer;
    explicit HttpSession(HttpSessionSettings settings);

    const HttpSessionSettings settings_;
    HttpLiveTransfers transfers_;  // joined by each transfer, so that Close() wakes it
    mutable std::mutex credentialsMutex_;  // guards the two below
    std::string proxyUser_;
    std::string proxyPassword_;
};

// One request. Not thread-safe; its session may be closed from another thread.
class HttpRequest {
  public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Sends a request made by PrepareUrl with `body` (sent only with the verb "POST") and
    // blocks until the response's headers have arrived. Requests made by OpenUrl are sent
    // already.
    HttpOutcome Send(std::string_view body = {});

    // The final response's status code (200), or none before a response.
    std::optional<int> Status() const;
    // The Content-Length header's value as sent, or none when the response has none.
    std::optional<std::string> ContentLength() const;

    // After `deadline` every read fails, and a read that waits for bytes when it passes
    // returns Failed at once: bounds the whole reply however its bytes trickle in.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);

    // Up to `size` bytes of the body into `buffer`. Ok with 0 bytes at the end of the body;
    // Failed when the body is broken (cut, too slow, past the deadline); Aborted when the
    // session closed.
    struct ReadResult {
        HttpOutcome outcome;
        std::size_t count;
    };
    ReadResult Read(char* buffer, std::size_t size);

    // The realm of the final response's WWW-Authenticate (401) or Proxy-Authenticate (407)
    // header; none when it has no such header.
    std::optional<std::string> AuthRealm() const;
    // The Content-Range header's value of the final response ("bytes 10-99/100"), or none.
    std::optional<std::string> ContentRange() const;
    // Whether the latest failed Send or Read may pass on a new attempt: the connection was
    // refused, lost or went silent. False for an unknown host, a refused certificate, a
    // malformed reply, and when nothing failed.
    bool FailureMayPass() const;

    // Why the latest Send or Read failed, for messages; empty when nothing failed.
    const std::string& ErrorText() const;

  private:
    friend class HttpSession;
    explicit HttpRequest(std::unique_ptr<HttpTransfer> transfer);
    std::unique_ptr<HttpTransfer> transfer_;
};
