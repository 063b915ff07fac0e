// The HTTP layer over libcurl. Each request owns an easy handle inside a multi handle of its
// own, driven on the thread that uses the request: opening drives it until the final
// response's headers are in, reading drives it until body bytes are buffered. Closing the
// session raises an atomic flag and wakes every waiting multi handle.
//
// A plain GET over http without a proxy, the release check of every start, goes over a
// socket of its own instead (PlainHttpTransfer.h), so that such a start never loads libcurl.
#include "platform/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/HttpHeaders.h"
#include "platform/HttpTransfer.h"
#include "platform/HttpUrl.h"
#include "platform/PlainHttpTransfer.h"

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

// libcurl's start, made once for the process; what it returned, for every later request.
CURLcode InitCurlOnce() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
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

// A failed transfer's code in a few words; curl's own text for the rare ones.
std::string ReasonOf(CURLcode code, long osError) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return osError == ECONNREFUSED ? "connection refused" : "cannot connect";
        case CURLE_OPERATION_TIMEDOUT:
            return "time-out";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "host not found";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "proxy not found";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "connection lost";
        case CURLE_GOT_NOTHING:
            return "empty reply";
        case CURLE_WEIRD_SERVER_REPLY:
            return "malformed reply";
        case CURLE_TOO_MANY_REDIRECTS:
            return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "not an http or https URL";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "certificate refused";
        default:
            return curl_easy_strerror(code);
    }
}

// One transfer: the curl handles and what has arrived so far.
class CurlTransfer final : public HttpTransfer {
  public:
    CurlTransfer(std::shared_ptr<HttpSession> session, const std::string& url,
                 const HttpRequestOptions& options, long maxRedirects)
        : HttpTransfer(std::move(session)) {
        ready_ = Prepare(url, options, maxRedirects);
    }

    ~CurlTransfer() override {
        LeaveSession();
        if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
    }

    HttpOutcome Send(std::string_view body) override {
        if (sent_) return Failure("request sent already");
        sent_ = true;
        if (verb_ == "POST") {
            SetOption(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            SetOption(CURLOPT_COPYPOSTFIELDS, std::string(body).c_str());
        } else if (verb_ != "GET") {
            SetOption(CURLOPT_CUSTOMREQUEST, verb_.c_str());
        }
        if (!refused_.empty()) return Failure(refused_);
        if (!JoinSession()) return Aborted();
        if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK)
            return Failure("curl refused");
        return Drive([this] { return headersDone_; });
    }

    HttpRequest::ReadResult Read(char* buffer, std::size_t size) override {
        if (!sent_) return {Failure("request not sent"), 0};
        // While nothing is pending, the body goes straight into the caller's buffer; only what
        // does not fit there is kept for the next read.
        if (pendingPos_ == pending_.size()) {
            direct_ = buffer;
            directRoom_ = size;
            directGot_ = 0;
        }
        const HttpOutcome outcome =
            Drive([this] { return directGot_ > 0 || pendingPos_ < pending_.size(); });
        const std::size_t got = direct_ ? directGot_ : 0;
        direct_ = nullptr;
        directRoom_ = 0;
        directGot_ = 0;
        if (outcome == HttpOutcome::Aborted || expired_) return {outcome, 0};
        if (got > 0) return {HttpOutcome::Ok, got};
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

    void Wake() override { curl_multi_wakeup(multi_.get()); }

    bool FailureMayPass() const override {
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

    std::string Reason() const override {
        if (failure_ == CURLE_OK) return error_;  // our own words already
        long osError = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &osError);
        return ReasonOf(failure_, osError);
    }

  private:
    // Sets up a request for `url` as `options` ask, following at most `maxRedirects`
    // redirects. False when the URL is unusable or curl refuses an option; ErrorText() then
    // says which.
    bool Prepare(const std::string& url, const HttpRequestOptions& options, long maxRedirects) {
        const auto parts = SplitHttpUrl(url);
        if (!parts) return Fail("not an absolute URL");
        // Without its start libcurl may not be used at all: no TLS, no name lookups.
        if (const CURLcode started = InitCurlOnce(); started != CURLE_OK)
            return Fail(std::string("curl did not start: ") + curl_easy_strerror(started));
        easy_.reset(curl_easy_init());
        multi_.reset(curl_multi_init());
        url_.reset(curl_url());
        if (!easy_ || !multi_ || !url_) return Fail("out of memory");

        if (const CURLUcode code = SetUrl(*parts); code != CURLUE_OK)
            return Fail(std::string("malformed URL: ") + curl_url_strerror(code));

        const HttpSessionSettings& settings = Settings();
        SetOption(CURLOPT_CURLU, url_.get());
        SetOption(CURLOPT_NOSIGNAL, 1L);
        // A transfer ended by Close() during a name lookup leaves the lookup thread to finish
        // alone; otherwise the cleanup waits for it, for as long as the resolver takes.
        SetOption(CURLOPT_QUICK_EXIT, 1L);
        SetOption(CURLOPT_ERRORBUFFER, errorBuffer_);
        SetOption(CURLOPT_USERAGENT, settings.agent.c_str());
        SetOption(CURLOPT_PROTOCOLS_STR, "http,https");
        SetOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        SetOption(CURLOPT_FOLLOWLOCATION, 1L);
        SetOption(CURLOPT_MAXREDIRS, maxRedirects);
        SetOption(CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeout.count()));
        SetOption(CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimit);
        SetOption(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime.count()));
        SetOption(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        SetOption(CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
        SetOption(CURLOPT_HEADERDATA, this);
        SetOption(CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
        SetOption(CURLOPT_WRITEDATA, this);
        SetOption(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
        SetOption(CURLOPT_XFERINFODATA, this);
        SetOption(CURLOPT_NOPROGRESS, 0L);

        // Every request asks afresh; proxies on the way must not answer from their caches.
        headers_.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
        if (!headers_ || !curl_slist_append(headers_.get(), "Pragma: no-cache"))
            return Fail("out of memory");
        SetOption(CURLOPT_HTTPHEADER, headers_.get());

        ApplyProxy(parts->scheme);
        if (!options.user.empty() || !options.password.empty()) {
            SetOption(CURLOPT_USERNAME, options.user.c_str());
            SetOption(CURLOPT_PASSWORD, options.password.c_str());
            SetOption(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
        if (options.rangeFrom > 0) {
            range_ = std::to_string(options.rangeFrom) + "-";
            SetOption(CURLOPT_RANGE, range_.c_str());
        }
        verb_ = options.verb;
        return refused_.empty() || Fail(refused_);
    }

    // Drives the transfer until `ready` holds or it has ended.
    template <typename Ready>
    HttpOutcome Drive(Ready ready) {
        while (true) {
            if (SessionClosed()) return Aborted();
            if (deadline_ && Clock::now() >= *deadline_) {
                expired_ = true;
                return Failure("reply took too long");
            }
            if (ready()) return HttpOutcome::Ok;
            if (done_) return result_ == CURLE_OK ? HttpOutcome::Ok : CurlFailure(result_);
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
    CURLUcode SetUrl(const HttpUrlParts& parts) {
        const std::string path = EncodeForRequestLine(parts.path);
        const std::optional<std::string> query =
            parts.query ? std::optional(EncodeForRequestLine(*parts.query)) : std::nullopt;
        const std::string target = path + (query ? "?" + *query : std::string());
        CURLU* url = url_.get();
        if (target.find('#') == std::string::npos)
            return curl_url_set(url, CURLUPART_URL, (parts.origin + target).c_str(),
                                CURLU_PATH_AS_IS);
        CURLUcode code = curl_url_set(url, CURLUPART_URL, (parts.origin + "/").c_str(), 0);
        if (code == CURLUE_OK) code = curl_url_set(url, CURLUPART_PATH, path.c_str(), 0);
        if (code == CURLUE_OK && query)
            code = curl_url_set(url, CURLUPART_QUERY, query->c_str(), 0);
        return code;
    }

    // Sets an option of the easy handle. The first refusal is kept in refused_, naming the
    // option, and fails the request before it is sent: a request without its time-outs,
    // proxy or credentials must not go out as if it had them.
    template <typename Value>
    void SetOption(CURLoption option, Value value) {
        const CURLcode code = curl_easy_setopt(easy_.get(), option, value);
        if (code == CURLE_OK || !refused_.empty()) return;
        const curl_easyoption* known = curl_easy_option_by_id(option);
        refused_ = "curl refused option " +
                   (known ? std::string(known->name) : std::to_string(option)) + ": " +
                   curl_easy_strerror(code);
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
        blockStatus_ = 407;
        blockLength_ = "0";
        FinishHeaders();
        result_ = CURLE_OK;
    }

    // The code of a status line ("HTTP/1.1 200 OK"); none when it has no number there.
    static std::optional<int> StatusOf(std::string_view line) {
        const auto codeBegin = line.find(' ');
        if (codeBegin == std::string_view::npos) return std::nullopt;
        const std::string_view code = Trim(line.substr(codeBegin + 1, 4));
        int value = 0;
        const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
        if (error != std::errc{} || end != code.data() + code.size()) return std::nullopt;
        return value;
    }

    // Header lines of every response arrive here, interim ones, redirects and trailers
    // included; the request is open once the block of the final response has ended. Interim
    // replies count against the head they come before, trailers against the head of their
    // body: past the limit the transfer is stopped (taking less than the line ends it),
    // before libcurl keeps any more of an endless stream of them.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<CurlTransfer*>(self);
        const std::string_view line(data, size * count);
        transfer->headBytes_ += line.size();
        if (transfer->headBytes_ > kHttpMaxHeadBytes) {
            transfer->headTooLong_ = true;
            return 0;
        }
        if (transfer->headersDone_) return line.size();  // trailers
        if (line.starts_with("HTTP/")) {
            transfer->blockStatus_ = StatusOf(line);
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
                transfer->blockRealm_ = AuthRealmOf(Trim(line.substr(line.find(':') + 1)));
        } else if (StartsWithNoCase(line, "location:")) {
            transfer->blockHasLocation_ = true;
        } else if (Trim(line).empty()) {
            const int code = transfer->blockStatus_.value_or(0);
            const bool interim = code / 100 == 1;
            const bool followed = code / 100 == 3 && code != 304 && transfer->blockHasLocation_;
            if (!interim && !followed) transfer->FinishHeaders();
            if (followed) transfer->headBytes_ = 0;  // the next request's head has its own
        }
        return line.size();
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<CurlTransfer*>(self);
        if (!transfer->headersDone_) transfer->FinishHeaders();
        std::size_t left = size * count;
        if (transfer->direct_) {
            const std::size_t taken =
                std::min(left, transfer->directRoom_ - transfer->directGot_);
            std::memcpy(transfer->direct_ + transfer->directGot_, data, taken);
            transfer->directGot_ += taken;
            data += taken;
            left -= taken;
        }
        transfer->pending_.append(data, left);
        return size * count;
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CurlTransfer*>(self)->SessionClosed() ? 1 : 0;
    }

    void ApplyProxy(const std::string& scheme) {
        const NetworkSettings& network = Settings().network;
        switch (network.access) {
            case HttpAccess::Direct:
            case HttpAccess::Unknown:  // no session has it
                SetOption(CURLOPT_PROXY, "");
                break;
            case HttpAccess::NamedProxy: {
                // The named proxy replaces the environment's rules, its exceptions included.
                SetOption(CURLOPT_PROXY, ProxyForScheme(network.proxy, scheme).c_str());
                SetOption(CURLOPT_NOPROXY, "");
                proxyCredentials_ = ProxyCredentials();
                const auto& [user, password] = proxyCredentials_;
                if (!user.empty() || !password.empty()) {
                    SetOption(CURLOPT_PROXYUSERNAME, user.c_str());
                    SetOption(CURLOPT_PROXYPASSWORD, password.c_str());
                    SetOption(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                }
                break;
            }
            case HttpAccess::Preconfigured:
            case HttpAccess::PreconfiguredNoAuto:
                break;  // libcurl applies http_proxy, https_proxy, no_proxy, ...
        }
    }

    bool Fail(std::string why) {
        Failure(std::move(why));
        return false;
    }
    HttpOutcome Failure(std::string why) {
        error_ = std::move(why);
        failure_ = CURLE_OK;
        return HttpOutcome::Failed;
    }
    HttpOutcome CurlFailure(CURLcode code) {
        if (headTooLong_) return Failure("reply head too long");
        Failure(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code));
        failure_ = code;
        return HttpOutcome::Failed;
    }
    HttpOutcome Aborted() {
        Failure("session closed");
        return HttpOutcome::Aborted;
    }

    // Declared so that the easy handle goes first: it points into the URL and the headers.
    std::unique_ptr<CURLU, UrlDeleter> url_;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::string verb_;
    std::string refused_;  // the first option curl refused, with its reason
    std::pair<std::string, std::string> proxyCredentials_;  // curl copies them, but keep one
    bool sent_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    CURLcode failure_ = CURLE_OK;  // why the latest Send or Read failed, when curl said so
    std::string range_;
    bool headersDone_ = false;
    std::size_t headBytes_ = 0;  // header lines of the current response, interim and trailers
    bool headTooLong_ = false;   // the header callback stopped the transfer
    std::optional<int> blockStatus_;
    std::optional<std::string> blockLength_;
    std::optional<std::string> blockRange_;
    std::optional<std::string> blockRealm_;
    bool blockHasLocation_ = false;
    std::string pending_;  // body bytes received and not yet read
    std::size_t pendingPos_ = 0;
    char* direct_ = nullptr;  // the reading caller's buffer, while a read waits with none pending
    std::size_t directRoom_ = 0;
    std::size_t directGot_ = 0;
    bool expired_ = false;  // the deadline struck: no more bytes are handed out
};

}  // namespace

std::unique_ptr<HttpTransfer> OpenHttpGet(const std::shared_ptr<HttpSession>& session,
                                          const std::string& url, std::string& why) {
    // Plain requests and their redirects go over the layer's own sockets for as long as they
    // can; libcurl takes over where they cannot (https, a proxy, an unusual reply).
    std::string address = url;
    long redirectsLeft = kHttpMaxRedirects;
    while (auto plain = MakePlainHttpTransfer(session, address)) {
        if (plain->Send({}) != HttpOutcome::Ok) {
            why = plain->Reason();
            return nullptr;
        }
        if (plain->NeedsFullClient()) break;
        auto next = plain->Redirect();
        if (!next) return plain;
        if (redirectsLeft == 0) {
            why = "too many redirects";
            return nullptr;
        }
        --redirectsLeft;
        address = std::move(*next);
    }
    return SendHttpGet(MakeHttpTransfer(session, address, HttpRequestOptions{}, redirectsLeft),
                       why);
}

std::unique_ptr<HttpTransfer> MakeHttpTransfer(const std::shared_ptr<HttpSession>& session,
                                               const std::string& url,
                                               const HttpRequestOptions& options,
                                               long maxRedirects) {
    return std::make_unique<CurlTransfer>(session, url, options, maxRedirects);
}
