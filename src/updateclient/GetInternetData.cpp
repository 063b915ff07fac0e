#include "updateclient/GetInternetData.h"

#include <algorithm>

TGetInternetData::TGetInternetData(std::shared_ptr<HttpSession> session, int32_t timeLimit,
                                   std::chrono::seconds replyDeadline)
    : Session(std::move(session)),
      TimeLimit(static_cast<uint32_t>(timeLimit)),
      ReplyDeadline(replyDeadline) {}

TGetInternetData::~TGetInternetData() = default;

void TGetInternetData::Fetch(const std::string& url) {
    if (Worker_) Retired.push_back(std::move(Worker_));
    std::erase_if(Retired, [](const auto& worker) { return worker->Finished(); });
    Worker_ = std::make_unique<TGetInternetDataThread>(Session, url, TimeLimit, ReplyDeadline);
    TGetInternetDataThread* worker = Worker_.get();
    worker->OnTerminate = [this, worker] { WorkerDone(*worker); };
    worker->Start();
}

FetchReply TGetInternetData::FetchAndWait(const std::string& url) {
    Fetch(url);
    Worker_->WaitFor();
    FetchReply reply{Worker_->Body(), Worker_->Failure()};
    Worker_->FreeBody();
    return reply;
}

void TGetInternetData::FreeResult() {
    if (Worker_) Worker_->FreeBody();
}

void TGetInternetData::WorkerDone(TGetInternetDataThread& worker) {
    if (!OnDone) return;
    const TDoneEvent handler = std::move(OnDone);
    OnDone = nullptr;
    handler(*this, worker.Body());
}
