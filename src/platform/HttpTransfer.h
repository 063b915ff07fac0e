// HttpTransfer: one request's exchange as a backend of the HTTP layer runs it: over libcurl
// or, for a plain GET that needs nothing more, over a socket of its own (PlainHttpTransfer.h)
// on Linux; over WinInet on Windows. HttpRequest hands out what a transfer has received; the
// session wakes its transfers when it is closed.
//
// The thread that opened the request uses it; Wake() comes from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/HttpLiveTransfers.h"
#include "platform/HttpSession.h"

// A response's head, with the interim replies (1xx) before it and the trailer fields after its
// body, larger than this is no server's: a peer that sends them without end must fail the
// request rather than hold it or fill the memory.
inline constexpr std::size_t kHttpMaxHeadBytes = 64 * 1024;

class HttpTransfer : public WakeableTransfer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit HttpTransfer(std::shared_ptr<HttpSession> session);
    virtual ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Sends the request and waits until the final response's headers have arrived.
    virtual HttpOutcome Send(std::string_view body) = 0;
    virtual HttpRequest::ReadResult Read(char* buffer, std::size_t size) = 0;
    virtual bool FailureMayPass() const = 0;
    // Why the latest Send or Read failed, in a few words for a log line.
    virtual std::string Reason() const { return error_; }

    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    // False when the request could not be made ready to send (an unusable URL, a refused
    // option); Reason() says why. Such a transfer is never sent.
    bool Ready() const { return ready_; }

    // The final response, once its headers are in.
    std::optional<int> status_;
    std::optional<std::string> contentLength_;
    std::optional<std::string> contentRange_;
    std::optional<std::string> authRealm_;
    std::string error_;

  protected:
    const HttpSessionSettings& Settings() const { return session_->settings_; }
    bool SessionClosed() const { return session_->IsClosed(); }
    // The named proxy's credentials as the session holds them now.
    std::pair<std::string, std::string> ProxyCredentials() const;
    // Joins the session's list of transfers that Close() wakes; false when it is closed.
    bool JoinSession();
    // Leaves that list. Each transfer calls it first thing in its destructor: Close() must not
    // wake a transfer whose own parts are gone.
    void LeaveSession();

    const std::shared_ptr<HttpSession> session_;
    std::optional<Clock::time_point> deadline_;
    bool ready_ = true;

  private:
    bool joined_ = false;
};

// Made by the backend that this system builds.
//
// A request for `url` as `options` ask, following at most `maxRedirects` redirects, not sent
// yet; see Ready().
std::unique_ptr<HttpTransfer> MakeHttpTransfer(const std::shared_ptr<HttpSession>& session,
                                               const std::string& url,
                                               const HttpRequestOptions& options,
                                               long maxRedirects);
// A GET of `url` on `session`, sent, with the final response's headers in; null, with `why`
// set in a few words, when it failed.
std::unique_ptr<HttpTransfer> OpenHttpGet(const std::shared_ptr<HttpSession>& session,
                                          const std::string& url, std::string& why);

// Sends `transfer` as a GET, if it is ready; null, with `why` set, when that fails.
std::unique_ptr<HttpTransfer> SendHttpGet(std::unique_ptr<HttpTransfer> transfer,
                                          std::string& why);
