// Unit TGetInternetDThread: the worker that fetches one URL from the update server.
//
// The worker opens the URL on a shared session under a watchdog (TWait). If the watchdog
// ends while the worker holds no request (time-out, or an open that failed), its end handler
// stops the worker and closes the session, which ends a pending open at once. Once the status
// is "200" the watchdog is stopped and the body is read whole within the reply deadline.
//
// Created suspended by the main thread; Body and Failure belong to the main thread and are
// read after WaitFor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpSession.h"
#include "platform/Thread.h"
#include "updateclient/FetchWatchdog.h"

// Once its answer has begun, an update-server reply must be whole within this long. Replies
// are short texts read in well under a second; without a bound, a server dripping its body a
// byte at a time would keep the managed application from starting for hours.
inline constexpr std::chrono::seconds kUpdateReplyDeadline{60};

class TGetInternetDataThread : public Thread {
  public:
    // `timeLimit` bounds the wait for the answer's start, `replyDeadline` the reading of the
    // body after it.
    TGetInternetDataThread(std::shared_ptr<HttpSession> session, std::string url,
                           uint32_t timeLimit,
                           std::chrono::seconds replyDeadline = kUpdateReplyDeadline);
    ~TGetInternetDataThread() override;

    // The whole body, or none when the fetch failed.
    const std::optional<std::string>& Body() const { return Body_; }
    // Why there is no body, in a few words for the upgrade log; empty after a success.
    const std::string& Failure() const { return Failure_; }

  protected:
    void Execute() override;

  private:
    // Fetches the body; returns why there is none, empty when it arrived.
    std::string Fetch();
    void WatchdogDone();

    const std::shared_ptr<HttpSession> Session;  // shared with the fetch object; may be null
    const std::string URL;
    const uint32_t TimeLimit;
    const std::chrono::seconds ReplyDeadline;
    std::optional<std::string> Body_;
    std::string Failure_;
    const std::unique_ptr<TWait> Watchdog;
    std::atomic<bool> HasUrlHandle{false};  // the open has returned a request
};
