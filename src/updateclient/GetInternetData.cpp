/*
 * Runs one worker thread per fetch and blocks the caller until it ends.
 */
#include "updateclient/GetInternetData.h"

TGetInternetData::TGetInternetData(std::shared_ptr<HttpSession> session, int32_t timeLimit,
                                   std::chrono::seconds replyDeadline)
    : Session(std::move(session)),
      TimeLimit(static_cast<uint32_t>(timeLimit)),
      ReplyDeadline(replyDeadline) {}

TGetInternetData::~TGetInternetData() = default;

FetchReply TGetInternetData::FetchAndWait(const std::string& url) {
    TGetInternetDataThread worker(Session, url, TimeLimit, ReplyDeadline);
    worker.Start();
    worker.WaitFor();
    // Read only after WaitFor, when the worker no longer writes them; the reply takes copies
    // because the worker dies here.
    return {worker.Body(), worker.Failure()};
}
