// Unit GetInternetData: fetch of one update-server URL on a worker thread with a time limit.
//
// Main thread only. FetchAndWait returns the body, or none with the reason (failed open, a
// status other than "200", time limit exceeded, broken body, a body not whole within the
// reply deadline, a reply over 16 MiB).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpSession.h"
#include "updateclient/GetInternetDataThread.h"

// An update server's answer: the body, or why there is none.
struct FetchReply {
    std::optional<std::string> Body;
    std::string Failure;  // empty when the body arrived
};

class TGetInternetData {
  public:
    // `session` is shared with the workers and may be closed by their watchdogs; the caller
    // keeps owning it. `timeLimit` in seconds bounds the wait for an answer's start; a
    // negative one wraps to no limit in practice. `replyDeadline` bounds the body's reading
    // once the answer has begun; tests shorten it.
    TGetInternetData(std::shared_ptr<HttpSession> session, int32_t timeLimit,
                     std::chrono::seconds replyDeadline = kUpdateReplyDeadline);
    ~TGetInternetData();
    TGetInternetData(const TGetInternetData&) = delete;
    TGetInternetData& operator=(const TGetInternetData&) = delete;

    // Fetches `url` on a worker and returns once the worker has ended.
    FetchReply FetchAndWait(const std::string& url);

  private:
    const std::shared_ptr<HttpSession> Session;
    const uint32_t TimeLimit;
    const std::chrono::seconds ReplyDeadline;
};
