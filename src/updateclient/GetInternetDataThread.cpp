#include "updateclient/GetInternetDataThread.h"

#include "updateclient/InternetSession.h"
#include "updateclient/UpdateProtocol.h"

namespace {
// Replies of the update server are short texts.
constexpr std::size_t kReadPiece = 1024;
}  // namespace

TGetInternetDataThread::TGetInternetDataThread(std::shared_ptr<HttpSession> session,
                                               std::string url, uint32_t timeLimit,
                                               std::chrono::seconds replyDeadline)
    : Session(std::move(session)),
      URL(std::move(url)),
      TimeLimit(timeLimit),
      ReplyDeadline(replyDeadline),
      Watchdog(std::make_unique<TWait>(timeLimit)) {
    Watchdog->OnTerminate = [this] { WatchdogDone(); };
}

TGetInternetDataThread::~TGetInternetDataThread() { WaitFor(); }

void TGetInternetDataThread::Execute() {
    Watchdog->Start();
    try {
        Failure_ = Fetch();
    } catch (...) {
        Failure_ = "out of memory";  // no room for the body: the fetch ends without one
    }
    Watchdog->Terminate();
    // The watchdog's end handler has run before this worker's: the session's state is
    // settled when the caller learns the outcome.
    Watchdog->WaitFor();
}

std::string TGetInternetDataThread::Fetch() {
    if (!Session) return "no internet session";
    std::string failure;
    std::unique_ptr<HttpRequest> request = Session->OpenUrl(URL, &failure);
    if (request) HasUrlHandle.store(true);
    if (Terminated()) return "no answer within " + std::to_string(TimeLimit) + " s";
    if (!request) return failure;
    if (!ProbeStatusIsOK(request.get()))
        return "HTTP status " + std::to_string(request->Status().value_or(0));

    // The time limit covers the answer's start; the body has a deadline of its own.
    Watchdog->Terminate();
    request->SetDeadline(std::chrono::steady_clock::now() + ReplyDeadline);
    std::string body;
    char piece[kReadPiece];
    while (true) {
        const auto read = request->Read(piece, sizeof piece);
        // A broken, too slow or late body is no answer.
        if (read.outcome != HttpOutcome::Ok) return "the reply broke off: " + request->ErrorText();
        if (read.count == 0) break;
        if (body.size() + read.count > kMaxUpdateReplyBytes) return "the reply is over 16 MiB";
        body.append(piece, read.count);
    }
    Body_ = std::move(body);
    return {};
}

void TGetInternetDataThread::WatchdogDone() {
    if (HasUrlHandle.load()) return;
    Terminate();
    if (Session) Session->Close();
}
