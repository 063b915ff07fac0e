// What every backend of the HTTP layer shares: the session's settings and proxy credentials,
// its close, and the request that hands out what its transfer received. The backends
// (HttpSession_curl.cpp, HttpSession_wininet.cpp) make the transfers.
#include "platform/HttpSession.h"

#include "platform/HttpTransfer.h"

// ---- HttpSession ----

std::shared_ptr<HttpSession> HttpSession::Open(HttpSessionSettings settings) {
    switch (settings.network.access) {
        case HttpAccess::Preconfigured:
        case HttpAccess::Direct:
        case HttpAccess::PreconfiguredNoAuto:
            break;
        case HttpAccess::NamedProxy:
            if (settings.network.proxy.empty()) return nullptr;
            break;
        case HttpAccess::Unknown:
            // ApplyProxy relies on this refusal: it would treat Unknown like Direct.
            return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required,
    // since OpenUrl and PrepareUrl call shared_from_this().
    return std::shared_ptr<HttpSession>(new HttpSession(std::move(settings)));
}

// The credentials are kept apart from the settings because a 407 prompt may replace them; only
// a named proxy is ever given them.
HttpSession::HttpSession(HttpSessionSettings settings)
    : settings_(std::move(settings)),
      proxyUser_(settings_.network.proxyUser),
      proxyPassword_(settings_.network.proxyPassword) {}

HttpSession::~HttpSession() = default;

void HttpSession::SetProxyCredentials(std::string user, std::string password) {
    // Both texts change under one lock, so a reader holding it gets a matching pair. A curl
    // transfer prepared earlier keeps the pair it took.
    std::lock_guard lock(credentialsMutex_);
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
}

std::unique_ptr<HttpRequest> HttpSession::OpenUrl(const std::string& url, std::string* failure) {
    std::string why = "session closed";
    std::unique_ptr<HttpTransfer> transfer;
    // On a closed session no transfer is tried and `why` keeps its first text; otherwise
    // OpenHttpGet puts its own reason there. A close just after this check is still noticed, as a
    // curl transfer must join the session before it sends.
    if (!IsClosed()) transfer = OpenHttpGet(shared_from_this(), url, why);
    if (!transfer) {
        if (failure) *failure = std::move(why);
        return nullptr;
    }
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(transfer)));
}

std::unique_ptr<HttpRequest> HttpSession::PrepareUrl(const std::string& url,
                                                     const HttpRequestOptions& options) {
    if (IsClosed()) return nullptr;
    auto transfer = MakeHttpTransfer(shared_from_this(), url, options, kHttpMaxRedirects);
    // A bad URL or a refused option shows as Ready() being false; unlike OpenUrl, the reason is
    // dropped with the transfer.
    if (!transfer->Ready()) return nullptr;
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(transfer)));
}

void HttpSession::Close() { transfers_.CloseAll(); }

bool HttpSession::IsClosed() const { return transfers_.IsClosed(); }

// ---- HttpRequest ----

HttpRequest::HttpRequest(std::unique_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
// Defined here because deleting the transfer needs the complete HttpTransfer, which the header
// only declares.
HttpRequest::~HttpRequest() = default;

HttpOutcome HttpRequest::Send(std::string_view body) { return transfer_->Send(body); }
// Under curl these response fields are filled together by FinishHeaders, so the values of a
// followed redirect do not show.
std::optional<int> HttpRequest::Status() const { return transfer_->status_; }
std::optional<std::string> HttpRequest::ContentLength() const { return transfer_->contentLength_; }
void HttpRequest::SetDeadline(std::chrono::steady_clock::time_point deadline) {
    transfer_->SetDeadline(deadline);
}
HttpRequest::ReadResult HttpRequest::Read(char* buffer, std::size_t size) {
    return transfer_->Read(buffer, size);
}
const std::string& HttpRequest::ErrorText() const { return transfer_->error_; }
std::optional<std::string> HttpRequest::AuthRealm() const { return transfer_->authRealm_; }
std::optional<std::string> HttpRequest::ContentRange() const { return transfer_->contentRange_; }
// With curl, failures the layer words itself, such as a closed session or a passed deadline, reset
// failure_ to CURLE_OK and so give false.
bool HttpRequest::FailureMayPass() const { return transfer_->FailureMayPass(); }
