// Unit GetInternetData: fetch of one update-server URL on a worker thread with a time limit.
//
// Main thread only. FetchAndWait does it all in one call; otherwise the calling protocol is:
// set OnDone, call Fetch, then Worker()->WaitFor() at once; OnDone runs on the main thread during that wait, exactly once, with the body or with
// none (failed open, a status other than "200", time limit exceeded, broken body, a body not
// whole within the reply deadline, a reply over 16 MiB). The handler's owner releases the
// body with FreeResult.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpSession.h"
#include "updateclient/GetInternetDataThread.h"

// An update server's answer: the body, or why there is none.
struct FetchReply {
    std::optional<std::string> Body;
    std::string Failure;  // empty when the body arrived
};

class TGetInternetData {
  public:
    using TDoneEvent =
        std::function<void(TGetInternetData& sender, const std::optional<std::string>& body)>;

    // `session` is shared with the workers and may be closed by their watchdogs; the caller
    // keeps owning it. `timeLimit` in seconds bounds the wait for an answer's start; a
    // negative one wraps to no limit in practice. `replyDeadline` bounds the body's reading
    // once the answer has begun; tests shorten it.
    TGetInternetData(std::shared_ptr<HttpSession> session, int32_t timeLimit,
                     std::chrono::seconds replyDeadline = kUpdateReplyDeadline);
    ~TGetInternetData();
    TGetInternetData(const TGetInternetData&) = delete;
    TGetInternetData& operator=(const TGetInternetData&) = delete;

    // Starts a worker for `url` and returns at once.
    void Fetch(const std::string& url);
    // Fetch, then the wait: returns once the worker has ended (OnDone, when set, has run).
    FetchReply FetchAndWait(const std::string& url);
    // The worker of the latest Fetch; null before the first.
    TGetInternetDataThread* Worker() const { return Worker_.get(); }
    // Releases the latest worker's body.
    void FreeResult();

    // Called once, then cleared; set it again before every Fetch.
    TDoneEvent OnDone;

  private:
    void WorkerDone(TGetInternetDataThread& worker);

    const std::shared_ptr<HttpSession> Session;
    std::unique_ptr<TGetInternetDataThread> Worker_;
    std::vector<std::unique_ptr<TGetInternetDataThread>> Retired;  // earlier, maybe running
    const uint32_t TimeLimit;
    const std::chrono::seconds ReplyDeadline;
};
