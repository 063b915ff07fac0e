// Unit InternetSession: the sessions through which the update server is asked.
//
// Main thread. Each requester opens its own session and owns it.
#pragma once

#include <memory>
#include <string>

#include "platform/HttpSession.h"

// Asked once by every session that goes through a named proxy, so that the proxy has
// accepted the credentials before the first real request.
inline constexpr const char* kProbeUrl = "http://update.renew-warden.example/probe";

// A session made from `network`, identified by the updater's file name; null when the
// settings cannot make one. With a named proxy (access 3 and a proxy server) the session
// carries the proxy credentials and asks `probeUrl` once before it is returned, whatever the
// answer; this blocks until the probe has been answered or given up.
std::shared_ptr<HttpSession> OpenInternetSession(const NetworkSettings& network,
                                                 const std::string& probeUrl = kProbeUrl);

// A session of its own for one requester, closed when this goes, whatever happened to its
// fetches. Main thread.
class ScopedInternetSession {
  public:
    explicit ScopedInternetSession(const NetworkSettings& network)
        : session_(OpenInternetSession(network)) {}
    ~ScopedInternetSession() {
        if (session_) session_->Close();
    }
    ScopedInternetSession(const ScopedInternetSession&) = delete;
    ScopedInternetSession& operator=(const ScopedInternetSession&) = delete;
    const std::shared_ptr<HttpSession>& Get() const { return session_; }

  private:
    std::shared_ptr<HttpSession> session_;
};

// True when the request exists and its status code is exactly "200"; the test every
// update-server reply passes before its body is read.
bool ProbeStatusIsOK(const HttpRequest* request);
