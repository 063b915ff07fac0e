// The HTTP layer over libcurl. Each request owns an easy handle inside a multi handle of its
// own, driven on the thread that uses the request: opening drives it until the final
// response's headers are in, reading drives it until body bytes are buffered. Closing the
// session raises an atomic flag and wakes every waiting multi handle.
#include "platform/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/HttpUrl.h"

namespace {

using Clock = std::chrono::steady_clock;

// A poll wakes at least this often even without traffic, so the session's flag is seen even
// if a wakeup were lost; waits still sleep in between.
constexpr int kPollIntervalMs = 1000;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view Trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

// One transfer: the curl handles and what has arrived so far.
class HttpTransfer {
  public:
    explicit HttpTransfer(std::shared_ptr<HttpSession> session) : session_(std::move(session)) {}

    ~HttpTransfer() {
        if (registered_) session_->Unregister(this);
        if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
    }

    // Sets up a request for `url` with `verb`; `rangeFrom` above 0 asks for the body from that
    // byte on. False when the URL is unusable.
    bool Prepare(const std::string& url, const std::string& verb, const HttpEndpoint* endpoint,
                 std::uint64_t rangeFrom = 0) {
        const auto parts = SplitHttpUrl(url);
        if (!parts) return Fail("not an absolute URL");
        easy_.reset(curl_easy_init());
        multi_.reset(curl_multi_init());
        url_.reset(curl_url());
        if (!easy_ || !multi_ || !url_) return Fail("out of memory");

        if (!SetUrl(*parts)) return Fail("malformed URL");

        CURL* easy = easy_.get();
        const HttpSessionSettings& settings = session_->settings_;
        curl_easy_setopt(easy, CURLOPT_CURLU, url_.get());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A transfer ended by Close() during a name lookup leaves the lookup thread to finish
        // alone; otherwise the cleanup waits for it, for as long as the resolver takes.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.agent.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(settings.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimit);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(settings.lowSpeedTime.count()));
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        // Every request asks afresh; proxies on the way must not answer from their caches.
        headers_.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
        if (!headers_ || !curl_slist_append(headers_.get(), "Pragma: no-cache"))
            return Fail("out of memory");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());

        ApplyProxy(parts->scheme);
        if (endpoint && (!endpoint->user.empty() || !endpoint->password.empty())) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, endpoint->user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, endpoint->password.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
        if (rangeFrom > 0) {
            range_ = std::to_string(rangeFrom) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range_.c_str());
        }
        verb_ = verb;
        return true;
    }

    HttpOutcome Send(std::string_view body) {
        if (sent_) return Failure("request sent already");
        sent_ = true;
        CURL* easy = easy_.get();
        if (verb_ == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str());
        } else if (verb_ != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb_.c_str());
        }
        if (!session_->Register(this)) return Aborted();
        registered_ = true;
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) return Failure("curl refused");
        return Drive([this] { return headersDone_; });
    }

    HttpRequest::ReadResult Read(char* buffer, std::size_t size) {
        if (!sent_) return {Failure("request not sent"), 0};
        const HttpOutcome outcome = Drive([this] { return pendingPos_ < pending_.size(); });
        if (outcome == HttpOutcome::Aborted || expired_) return {outcome, 0};
        const std::size_t count = std::min(size, pending_.size() - pendingPos_);
        if (count > 0) {
            std::memcpy(buffer, pending_.data() + pendingPos_, count);
            pendingPos_ += count;
            if (pendingPos_ == pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
            }
            return {HttpOutcome::Ok, count};
        }
        return {outcome, 0};
    }

    void Wake() { curl_multi_wakeup(multi_.get()); }

    bool FailureMayPass() const {
        switch (failure_) {
            case CURLE_COULDNT_CONNECT:
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE:
            case CURLE_GOT_NOTHING:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                return true;
            default:
                return false;
        }
    }

    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

    std::optional<std::string> status_;
    std::optional<std::string> contentLength_;
    std::optional<std::string> contentRange_;
    std::optional<std::string> authRealm_;
    std::string error_;

  private:
    // Drives the transfer until `ready` holds or it has ended.
    template <typename Ready>
    HttpOutcome Drive(Ready ready) {
        while (true) {
            if (session_->closed_.load()) return Aborted();
            if (deadline_ && Clock::now() >= *deadline_) {
                expired_ = true;
                return Failure("reply took too long");
            }
            if (ready()) return HttpOutcome::Ok;
            if (done_) {
                if (result_ == CURLE_OK) return HttpOutcome::Ok;
                failure_ = result_;
                return Failure(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(result_));
            }
            int running = 0;
            if (curl_multi_perform(multi_.get(), &running) != CURLM_OK)
                return Failure("curl failed");
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    done_ = true;
                    result_ = message->data.result;
                    // A response without headers (or with nothing after them) is complete.
                    if (result_ == CURLE_OK && !headersDone_) FinishHeaders();
                    if (result_ != CURLE_OK && !headersDone_) TakeTunnelRefusal();
                }
            }
            if (ready() || done_) continue;
            curl_multi_poll(multi_.get(), nullptr, 0, PollTimeoutMs(), nullptr);
        }
    }

    // The poll's time-out: the usual interval, shorter when the deadline comes first.
    int PollTimeoutMs() const {
        if (!deadline_) return kPollIntervalMs;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, kPollIntervalMs));
    }

    // curl's URL parser keeps every byte of the path and query (dot segments too, with
    // CURLU_PATH_AS_IS) but takes a "#" for the start of a fragment, which is never sent. Its
    // part setter keeps a "#" but writes the hex digits of escapes in lower case. So a URL
    // goes whole through the parser, and only one with a "#" goes in parts.
    bool SetUrl(const HttpUrlParts& parts) {
        const std::string path = EncodeForRequestLine(parts.path);
        const std::optional<std::string> query =
            parts.query ? std::optional(EncodeForRequestLine(*parts.query)) : std::nullopt;
        const std::string target = path + (query ? "?" + *query : std::string());
        CURLU* url = url_.get();
        if (target.find('#') == std::string::npos)
            return curl_url_set(url, CURLUPART_URL, (parts.origin + target).c_str(),
                                CURLU_PATH_AS_IS) == CURLUE_OK;
        return curl_url_set(url, CURLUPART_URL, (parts.origin + "/").c_str(), 0) == CURLUE_OK &&
               curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
               (!query || curl_url_set(url, CURLUPART_QUERY, query->c_str(), 0) == CURLUE_OK);
    }

    void FinishHeaders() {
        headersDone_ = true;
        status_ = blockStatus_;
        contentLength_ = blockLength_;
        contentRange_ = blockRange_;
        authRealm_ = blockRealm_;
    }

    // A proxy that wants credentials for a tunnel (https) ends the transfer before any
    // response of the server; its 407 is reported as the response, as for plain http.
    void TakeTunnelRefusal() {
        long connectCode = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode != 407) return;
        blockStatus_ = "407";
        blockLength_ = "0";
        FinishHeaders();
        result_ = CURLE_OK;
    }

    // The realm="..." parameter of an authentication challenge; empty when it has none.
    static std::string RealmOf(std::string_view challenge) {
        std::string lower(challenge);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto at = lower.find("realm=");
        if (at == std::string::npos) return {};
        std::string_view value = challenge.substr(at + 6);
        if (value.starts_with('"')) {
            value.remove_prefix(1);
            return std::string(value.substr(0, value.find('"')));
        }
        return std::string(Trim(value.substr(0, value.find_first_of(", "))));
    }

    // Header lines of every response arrive here, interim ones and redirects included; the
    // request is open once the block of the final response has ended.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<HttpTransfer*>(self);
        const std::string_view line(data, size * count);
        if (transfer->headersDone_) return line.size();  // trailers
        if (line.starts_with("HTTP/")) {
            const auto codeBegin = line.find(' ');
            const auto code = codeBegin == std::string_view::npos
                                  ? std::string_view{}
                                  : Trim(line.substr(codeBegin + 1, 4));
            transfer->blockStatus_ = std::string(code);
            transfer->blockLength_.reset();
            transfer->blockRange_.reset();
            transfer->blockRealm_.reset();
            transfer->blockHasLocation_ = false;
        } else if (StartsWithNoCase(line, "content-length:")) {
            transfer->blockLength_ = std::string(Trim(line.substr(15)));
        } else if (StartsWithNoCase(line, "content-range:")) {
            transfer->blockRange_ = std::string(Trim(line.substr(14)));
        } else if (StartsWithNoCase(line, "www-authenticate:") ||
                   StartsWithNoCase(line, "proxy-authenticate:")) {
            if (!transfer->blockRealm_)
                transfer->blockRealm_ = RealmOf(Trim(line.substr(line.find(':') + 1)));
        } else if (StartsWithNoCase(line, "location:")) {
            transfer->blockHasLocation_ = true;
        } else if (Trim(line).empty()) {
            const int code = std::atoi(transfer->blockStatus_.c_str());
            const bool interim = code / 100 == 1;
            const bool followed = code / 100 == 3 && code != 304 && transfer->blockHasLocation_;
            if (!interim && !followed) transfer->FinishHeaders();
        }
        return line.size();
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<HttpTransfer*>(self);
        if (!transfer->headersDone_) transfer->FinishHeaders();
        transfer->pending_.append(data, size * count);
        return size * count;
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<HttpTransfer*>(self)->session_->closed_.load() ? 1 : 0;
    }

    void ApplyProxy(const std::string& scheme) {
        CURL* easy = easy_.get();
        const HttpSessionSettings& settings = session_->settings_;
        switch (static_cast<HttpAccess>(settings.network.access)) {
            case HttpAccess::Direct:
                curl_easy_setopt(easy, CURLOPT_PROXY, "");
                break;
            case HttpAccess::NamedProxy: {
                // The named proxy replaces the environment's rules, its exceptions included.
                curl_easy_setopt(easy, CURLOPT_PROXY,
                                 ProxyForScheme(settings.network.proxy, scheme).c_str());
                curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
                std::lock_guard lock(session_->mutex_);
                if (!session_->proxyUser_.empty() || !session_->proxyPassword_.empty()) {
                    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, session_->proxyUser_.c_str());
                    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, session_->proxyPassword_.c_str());
                    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                }
                break;
            }
            case HttpAccess::Preconfigured:
            case HttpAccess::PreconfiguredNoAuto:
                break;  // libcurl applies http_proxy, https_proxy, no_proxy, ...
        }
    }

    bool Fail(const char* why) {
        error_ = why;
        return false;
    }
    HttpOutcome Failure(std::string why) {
        error_ = std::move(why);
        return HttpOutcome::Failed;
    }
    HttpOutcome Aborted() {
        error_ = "session closed";
        return HttpOutcome::Aborted;
    }

    std::shared_ptr<HttpSession> session_;
    // Declared so that the easy handle goes first: it points into the URL and the headers.
    std::unique_ptr<CURLU, UrlDeleter> url_;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::string verb_;
    bool registered_ = false;
    bool sent_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    CURLcode failure_ = CURLE_OK;  // why the latest Send or Read failed
    std::string range_;
    bool headersDone_ = false;
    std::string blockStatus_;
    std::optional<std::string> blockLength_;
    std::optional<std::string> blockRange_;
    std::optional<std::string> blockRealm_;
    bool blockHasLocation_ = false;
    std::string pending_;  // body bytes received and not yet read
    std::size_t pendingPos_ = 0;
    std::optional<Clock::time_point> deadline_;
    bool expired_ = false;  // the deadline struck: no more bytes are handed out
};

// ---- HttpSession ----

std::shared_ptr<HttpSession> HttpSession::Open(HttpSessionSettings settings) {
    switch (static_cast<HttpAccess>(settings.network.access)) {
        case HttpAccess::Preconfigured:
        case HttpAccess::Direct:
        case HttpAccess::PreconfiguredNoAuto:
            break;
        case HttpAccess::NamedProxy:
            if (settings.network.proxy.empty()) return nullptr;
            break;
        default:
            return nullptr;
    }
    InitCurlOnce();
    return std::shared_ptr<HttpSession>(new HttpSession(std::move(settings)));
}

HttpSession::HttpSession(HttpSessionSettings settings)
    : settings_(std::move(settings)),
      proxyUser_(settings_.network.proxyUser),
      proxyPassword_(settings_.network.proxyPassword) {}

HttpSession::~HttpSession() = default;

void HttpSession::SetProxyCredentials(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
}

std::unique_ptr<HttpRequest> HttpSession::OpenUrl(const std::string& url) {
    if (closed_.load()) return nullptr;
    auto transfer = std::make_unique<HttpTransfer>(shared_from_this());
    if (!transfer->Prepare(url, "GET", nullptr)) return nullptr;
    if (transfer->Send({}) != HttpOutcome::Ok) return nullptr;
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(transfer)));
}

std::unique_ptr<HttpRequest> HttpSession::OpenRequest(const HttpEndpoint& endpoint,
                                                      const std::string& verb,
                                                      const std::string& path) {
    if (closed_.load()) return nullptr;
    auto transfer = std::make_unique<HttpTransfer>(shared_from_this());
    const std::string url = "http://" + endpoint.host + ":" + std::to_string(endpoint.port) +
                            (path.starts_with('/') ? path : "/" + path);
    if (!transfer->Prepare(url, verb, &endpoint)) return nullptr;
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(transfer)));
}

std::unique_ptr<HttpRequest> HttpSession::PrepareUrl(const std::string& url,
                                                     const HttpRequestOptions& options) {
    if (closed_.load()) return nullptr;
    auto transfer = std::make_unique<HttpTransfer>(shared_from_this());
    HttpEndpoint credentials;
    credentials.user = options.user;
    credentials.password = options.password;
    if (!transfer->Prepare(url, options.verb, &credentials, options.rangeFrom)) return nullptr;
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(transfer)));
}

void HttpSession::Close() {
    std::lock_guard lock(mutex_);
    closed_.store(true);
    for (HttpTransfer* transfer : transfers_) transfer->Wake();
}

bool HttpSession::IsClosed() const { return closed_.load(); }

bool HttpSession::Register(HttpTransfer* transfer) {
    std::lock_guard lock(mutex_);
    if (closed_.load()) return false;
    transfers_.push_back(transfer);
    return true;
}

void HttpSession::Unregister(HttpTransfer* transfer) {
    std::lock_guard lock(mutex_);
    std::erase(transfers_, transfer);
}

// ---- HttpRequest ----

HttpRequest::HttpRequest(std::unique_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
HttpRequest::~HttpRequest() = default;

HttpOutcome HttpRequest::Send(std::string_view body) { return transfer_->Send(body); }
std::optional<std::string> HttpRequest::StatusCode() const { return transfer_->status_; }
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
bool HttpRequest::FailureMayPass() const { return transfer_->FailureMayPass(); }
