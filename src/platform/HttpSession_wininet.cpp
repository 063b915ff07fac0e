// The HTTP layer over WinInet. WinInet's calls block, and closing a handle does not wake a
// call that waits on it, so each request runs its calls on a worker thread of its own and
// the thread that uses the request only waits for the worker's news: it is that thread which
// gives up when the session closes, the deadline passes or the low-speed limit strikes. A
// request given up leaves its worker to end alone; WinInet's receive time-out, set to twice
// the low-speed time, bounds how long that takes (twice, so that the waiting thread's own
// limit always speaks first and a silent peer reads as a time-out, not as a lost connection).
//
// Redirects are followed here rather than by WinInet, so that the credentials for the URL's
// server go to that host alone, only http and https are followed, and the chain is bounded.
#include "platform/HttpSession.h"

#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>

#include "platform/HttpHeaders.h"
#include "platform/HttpTransfer.h"
#include "platform/HttpUrl.h"
#include "platform/WideText.h"

namespace {

using Clock = std::chrono::steady_clock;

// How far the worker reads ahead of the reader before it waits for room; bounds a request's
// memory whatever the body's size.
constexpr std::size_t kReadAhead = 256 * 1024;
constexpr DWORD kPieceSize = 64 * 1024;
// A wait wakes at least this often even without news, so a lost wakeup costs no more.
constexpr std::chrono::seconds kWaitInterval{1};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct InternetDeleter {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetDeleter>;

// Where a request goes, taken from its URL.
struct Target {
    std::string scheme;  // "http" or "https"
    std::string host;    // without the brackets of an IPv6 address
    INTERNET_PORT port = 0;
    std::string object;  // path and query as the request line carries them
};

// The target of an absolute http or https URL; none, with `why` set, when it has none.
std::optional<Target> TargetOf(const std::string& url, std::string& why) {
    const auto parts = SplitHttpUrl(url);
    if (!parts) {
        why = "not an absolute URL";
        return std::nullopt;
    }
    Target target;
    target.scheme = parts->scheme;
    if (target.scheme != "http" && target.scheme != "https") {
        why = "not an http or https URL";
        return std::nullopt;
    }
    std::string_view authority = std::string_view(parts->origin).substr(target.scheme.size() + 3);
    if (authority.find('@') != std::string_view::npos) {
        why = "malformed URL: credentials in the address";
        return std::nullopt;
    }
    // The port's colon is the last one outside an IPv6 address's brackets.
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    std::string_view host = authority;
    target.port = target.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT
                                           : INTERNET_DEFAULT_HTTP_PORT;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        const std::string_view digits = authority.substr(colon + 1);
        unsigned port = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
            port == 0 || port > 65535) {
            why = "malformed URL: the port is not a number from 1 to 65535";
            return std::nullopt;
        }
        target.port = static_cast<INTERNET_PORT>(port);
    }
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host.empty()) {
        why = "malformed URL: no host";
        return std::nullopt;
    }
    target.host = std::string(host);
    target.object = EncodeForRequestLine(parts->path);
    if (parts->query) target.object += "?" + EncodeForRequestLine(*parts->query);
    return target;
}

// What a WinInet failure means, in a few words for a log line.
std::string ReasonOf(DWORD error) {
    switch (error) {
        case ERROR_INTERNET_CANNOT_CONNECT:
            return "connection refused";
        case ERROR_INTERNET_TIMEOUT:
            return "time-out";
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
            return "host not found";
        case ERROR_INTERNET_CONNECTION_ABORTED:
        case ERROR_INTERNET_CONNECTION_RESET:
            return "connection lost";
        case ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return "malformed reply";
        case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
            return "not an http or https URL";
        case ERROR_INTERNET_INVALID_URL:
            return "malformed URL";
        case ERROR_INVALID_PARAMETER:
        case ERROR_BAD_ARGUMENTS:
            return "invalid value";
        case ERROR_INTERNET_INVALID_OPTION:
        case ERROR_INTERNET_OPTION_NOT_SETTABLE:
        case ERROR_INTERNET_INCORRECT_HANDLE_TYPE:
            return "not supported here";
        case ERROR_INTERNET_INVALID_CA:
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        case ERROR_INTERNET_SEC_CERT_ERRORS:
        case ERROR_INTERNET_SEC_CERT_REVOKED:
        case ERROR_INTERNET_SEC_CERT_NO_REV:
        case ERROR_INTERNET_SEC_CERT_REV_FAILED:
        case ERROR_INTERNET_SEC_INVALID_CERT:
        case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
            return "certificate refused";
        default:
            return "WinInet error " + std::to_string(error);
    }
}

// Whether a failure may pass on a new attempt: the peer refused, went silent or hung up.
bool MayPass(DWORD error) {
    switch (error) {
        case ERROR_INTERNET_CANNOT_CONNECT:
        case ERROR_INTERNET_TIMEOUT:
        case ERROR_INTERNET_CONNECTION_ABORTED:
        case ERROR_INTERNET_CONNECTION_RESET:
            return true;
        default:
            return false;
    }
}

// "Basic " and the base64 of "user:password"; none, GetLastError() saying why, when the
// system cannot encode it.
std::optional<std::string> BasicCredentials(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    DWORD size = 0;
    const auto* bytes = reinterpret_cast<const BYTE*>(pair.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(pair.size()), flags, nullptr, &size))
        return std::nullopt;
    std::string encoded(size, '\0');
    if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(pair.size()), flags, encoded.data(), &size))
        return std::nullopt;
    encoded.resize(size);
    return "Basic " + encoded;
}

// Everything the worker needs, copied so that it never touches the session.
struct RequestPlan {
    std::string url;
    HttpRequestOptions options;
    std::string body;
    std::string agent;
    long maxRedirects = kHttpMaxRedirects;
    HttpAccess access = HttpAccess::Direct;
    std::string proxyList;
    std::string proxyUser;
    std::string proxyPassword;
    std::chrono::seconds connectTimeout{};
    std::chrono::seconds lowSpeedTime{};
};

// What the worker and the reader share; every field under `mutex`.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;

    // Worker to reader.
    bool connected = false;  // a connection (to the server or the proxy) is up
    bool headersIn = false;
    bool ended = false;  // the body is complete, or the request failed
    std::optional<int> status;
    std::optional<std::string> contentLength;
    std::optional<std::string> contentRange;
    std::optional<std::string> authRealm;
    std::string pending;  // body bytes received and not yet read
    std::size_t pendingPos = 0;
    std::uint64_t received = 0;  // header and body bytes, for the low-speed limit
    std::string failure;         // why the request failed; empty when it did not
    bool mayPass = false;

    // The low-speed window: the reader checks how much arrived since it began.
    Clock::time_point windowStart;
    std::uint64_t windowBytes = 0;

    // Reader to worker.
    bool abandoned = false;

    std::size_t Buffered() const { return pending.size() - pendingPos; }
    void StartWindow() {
        windowStart = Clock::now();
        windowBytes = received;
    }
    // A response is proof of a connection too, should WinInet not have said so.
    void MarkConnected() {
        if (connected) return;
        connected = true;
        StartWindow();
    }
};

// Runs a request's WinInet calls on its worker thread.
class Worker {
  public:
    Worker(std::shared_ptr<Exchange> exchange, RequestPlan plan)
        : exchange_(std::move(exchange)), plan_(std::move(plan)) {}

    void Run() {
        std::string url = plan_.url;
        std::string verb = plan_.options.verb;
        std::string body = plan_.body;
        std::string why;
        const auto first = TargetOf(url, why);
        if (!first) return Fail(why, false);
        const std::string credentialsHost = HostKey(*first);
        for (long redirects = 0; !Abandoned(); ++redirects) {
            const auto target = TargetOf(url, why);
            if (!target) return Fail(why, false);
            const bool ownServer = HostKey(*target) == credentialsHost;
            if (!Send(*target, verb, body, ownServer)) return;
            const std::optional<std::string> head = QueryText(HTTP_QUERY_RAW_HEADERS_CRLF);
            if (!head) return FailQuery("headers");
            const std::optional<int> code = QueryStatus();
            if (!code) return FailQuery("status");
            const std::string& block = *head;
            const int status = *code;
            const auto location = FindHttpHeader(block, "Location");
            const bool followed = status / 100 == 3 && status != 304 && location;
            if (!followed) return Deliver(status, block);
            if (redirects == plan_.maxRedirects) return Fail("too many redirects", false);
            Progress(block.size());
            url = ResolveLocation(url, *location);
            // As browsers do: a POST that is moved (301, 302) or answered elsewhere (303)
            // becomes a GET without body; 307 and 308 repeat it as it was.
            if ((status == 303 && verb != "HEAD") ||
                ((status == 301 || status == 302) && verb == "POST")) {
                verb = "GET";
                body.clear();
            }
        }
    }

    // Called by WinInet on the worker's thread while a call is under way.
    static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
        if (status != INTERNET_STATUS_CONNECTED_TO_SERVER) return;
        auto* exchange = reinterpret_cast<Exchange*>(context);
        std::lock_guard lock(exchange->mutex);
        exchange->MarkConnected();
        exchange->changed.notify_all();
    }

  private:
    static std::string HostKey(const Target& target) {
        return Lower(target.host) + ":" + std::to_string(target.port);
    }

    // Opens the handles for one request and sends it; false (failure recorded) when it fails.
    bool Send(const Target& target, const std::string& verb, const std::string& body,
              bool ownServer) {
        request_.reset();
        connection_.reset();
        root_.reset();
        const bool secure = target.scheme == "https";
        const std::string proxy = plan_.access == HttpAccess::NamedProxy
                                      ? ProxyForScheme(plan_.proxyList, target.scheme)
                                      : std::string();
        DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
        if (plan_.access == HttpAccess::Preconfigured) accessType = INTERNET_OPEN_TYPE_PRECONFIG;
        if (plan_.access == HttpAccess::PreconfiguredNoAuto)
            accessType = INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
        if (!proxy.empty()) accessType = INTERNET_OPEN_TYPE_PROXY;
        const std::wstring proxyName = ToWide(proxy);
        // The named proxy carries loopback requests too, as it carries every other.
        root_.reset(InternetOpenW(ToWide(plan_.agent).c_str(), accessType,
                                  proxy.empty() ? nullptr : proxyName.c_str(),
                                  proxy.empty() ? nullptr : L"<-loopback>", 0));
        if (!root_) return FailWith(GetLastError());
        // A request without its time-outs, status news or proxy credentials must not go out
        // as if it had them: each refused option ends it, naming the option.
        if (!SetTimeout(root_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, plan_.connectTimeout))
            return FailOption("CONNECT_TIMEOUT");

        const auto context = reinterpret_cast<DWORD_PTR>(exchange_.get());
        connection_.reset(InternetConnectW(root_.get(), ToWide(target.host).c_str(), target.port,
                                           nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, context));
        if (!connection_) return FailWith(GetLastError());
        // No cache, no cookies, no dialogs, no redirects or authentication of WinInet's own:
        // the status of every answer comes back here as it is.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_NO_AUTO_REDIRECT;
        // Through a proxy an https request needs WinInet to answer the proxy's 407 for the
        // tunnel; a plain one carries its proxy credentials in a header of its own.
        const bool tunnel = secure && !proxy.empty();
        if (!tunnel) flags |= INTERNET_FLAG_NO_AUTH;
        if (secure) flags |= INTERNET_FLAG_SECURE;
        request_.reset(HttpOpenRequestW(connection_.get(), ToWide(verb).c_str(),
                                        ToWide(target.object).c_str(), L"HTTP/1.1", nullptr,
                                        nullptr, flags, context));
        if (!request_) return FailWith(GetLastError());
        if (InternetSetStatusCallbackW(request_.get(), &Worker::OnStatus) ==
            INTERNET_INVALID_STATUS_CALLBACK)
            return FailOption("STATUS_CALLBACK");
        if (!SetTimeout(request_.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, 2 * plan_.lowSpeedTime))
            return FailOption("RECEIVE_TIMEOUT");
        if (!SetTimeout(request_.get(), INTERNET_OPTION_SEND_TIMEOUT, 2 * plan_.lowSpeedTime))
            return FailOption("SEND_TIMEOUT");

        // Every request asks afresh; proxies on the way must not answer from their caches.
        std::string headers = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
        if (verb == "POST") headers += "Content-Type: application/x-www-form-urlencoded\r\n";
        if (plan_.options.rangeFrom > 0)
            headers += "Range: bytes=" + std::to_string(plan_.options.rangeFrom) + "-\r\n";
        const HttpRequestOptions& options = plan_.options;
        if (ownServer && (!options.user.empty() || !options.password.empty())) {
            const auto credentials = BasicCredentials(options.user, options.password);
            if (!credentials) return FailUnencoded();
            headers += "Authorization: " + *credentials + "\r\n";
        }
        const bool proxyCredentials = !plan_.proxyUser.empty() || !plan_.proxyPassword.empty();
        if (!proxy.empty() && proxyCredentials) {
            if (tunnel) {
                if (!SetText(INTERNET_OPTION_PROXY_USERNAME, plan_.proxyUser))
                    return FailOption("PROXY_USERNAME");
                if (!SetText(INTERNET_OPTION_PROXY_PASSWORD, plan_.proxyPassword))
                    return FailOption("PROXY_PASSWORD");
            } else {
                const auto credentials = BasicCredentials(plan_.proxyUser, plan_.proxyPassword);
                if (!credentials) return FailUnencoded();
                headers += "Proxy-Authorization: " + *credentials + "\r\n";
            }
        }
        const std::wstring wideHeaders = ToWide(headers);
        if (!HttpSendRequestW(request_.get(), wideHeaders.c_str(),
                              static_cast<DWORD>(wideHeaders.size()),
                              body.empty() ? nullptr : const_cast<char*>(body.data()),
                              static_cast<DWORD>(body.size())))
            return FailWith(GetLastError());
        return true;
    }

    // False, GetLastError() saying why, when WinInet refuses the time-out or it does not fit
    // WinInet's milliseconds, which would cut it short.
    static bool SetTimeout(HINTERNET handle, DWORD option, std::chrono::seconds timeout) {
        const auto milliseconds = std::chrono::milliseconds(timeout).count();
        if (milliseconds < 0 ||
            milliseconds > static_cast<long long>(std::numeric_limits<DWORD>::max())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        DWORD value = static_cast<DWORD>(milliseconds);
        return InternetSetOptionW(handle, option, &value, sizeof value);
    }

    bool SetText(DWORD option, const std::string& text) {
        std::wstring wide = ToWide(text);
        return InternetSetOptionW(request_.get(), option, wide.data(),
                                  static_cast<DWORD>(wide.size()));
    }

    // The response's header block; none when WinInet cannot give it.
    std::optional<std::string> QueryText(DWORD info) {
        DWORD size = 0;
        if (HttpQueryInfoW(request_.get(), info, nullptr, &size, nullptr)) return std::string();
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        if (!HttpQueryInfoW(request_.get(), info, text.data(), &size, nullptr))
            return std::nullopt;
        text.resize(size / sizeof(wchar_t));
        return FromWide(text);
    }

    // The response's status code; none when WinInet cannot give it.
    std::optional<int> QueryStatus() {
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!HttpQueryInfoW(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                            &status, &size, nullptr))
            return std::nullopt;
        return static_cast<int>(status);
    }

    // Hands the final response's headers to the reader, then reads the body ahead of it.
    void Deliver(int status, const std::string& block) {
        const auto length = FindHttpHeader(block, "Content-Length");
        const auto challenge = status == 407 ? FindHttpHeader(block, "Proxy-Authenticate")
                                             : FindHttpHeader(block, "WWW-Authenticate");
        {
            std::lock_guard lock(exchange_->mutex);
            exchange_->status = status;
            exchange_->contentLength = length;
            exchange_->contentRange = FindHttpHeader(block, "Content-Range");
            if (challenge) exchange_->authRealm = AuthRealmOf(*challenge);
            exchange_->headersIn = true;
            exchange_->received += block.size();
            exchange_->MarkConnected();
            exchange_->changed.notify_all();
        }
        std::uint64_t expected = 0;
        const bool known = length && std::from_chars(length->data(), length->data() + length->size(),
                                                     expected)
                                             .ec == std::errc{};
        std::uint64_t bodyBytes = 0;
        std::string piece;
        while (WaitForRoom()) {
            DWORD available = 0;
            if (!InternetQueryDataAvailable(request_.get(), &available, 0, 0)) {
                FailWith(GetLastError());
                return;
            }
            if (available == 0) break;
            piece.resize(std::min(available, kPieceSize));
            DWORD count = 0;
            if (!InternetReadFile(request_.get(), piece.data(), static_cast<DWORD>(piece.size()),
                                  &count)) {
                FailWith(GetLastError());
                return;
            }
            if (count == 0) break;
            bodyBytes += count;
            std::lock_guard lock(exchange_->mutex);
            exchange_->pending.append(piece.data(), count);
            exchange_->received += count;
            exchange_->changed.notify_all();
        }
        // WinInet ends a body that the peer cut short as if it were whole.
        if (known && bodyBytes < expected && status != 304 && plan_.options.verb != "HEAD")
            return Fail("connection lost", true);
        std::lock_guard lock(exchange_->mutex);
        exchange_->ended = true;
        exchange_->changed.notify_all();
    }

    // Waits while the reader has enough to read; false once it gave the request up.
    bool WaitForRoom() {
        std::unique_lock lock(exchange_->mutex);
        if (exchange_->Buffered() >= kReadAhead) {
            exchange_->changed.wait(lock, [this] {
                return exchange_->abandoned || exchange_->Buffered() < kReadAhead;
            });
            // The time spent waiting for the reader is not the peer's slowness.
            exchange_->StartWindow();
        }
        return !exchange_->abandoned;
    }

    bool Abandoned() {
        std::lock_guard lock(exchange_->mutex);
        return exchange_->abandoned;
    }

    void Progress(std::size_t bytes) {
        std::lock_guard lock(exchange_->mutex);
        exchange_->received += bytes;
        exchange_->MarkConnected();
        exchange_->changed.notify_all();
    }

    bool FailWith(DWORD error) {
        Fail(ReasonOf(error), MayPass(error));
        return false;
    }

    // An option of the request could not be set; GetLastError() says why.
    bool FailOption(const char* option) {
        Fail("cannot set option " + std::string(option) + ": " + ReasonOf(GetLastError()),
             false);
        return false;
    }

    bool FailUnencoded() {
        Fail("cannot encode the credentials: system error " + std::to_string(GetLastError()),
             false);
        return false;
    }

    // WinInet could not say what the response holds.
    void FailQuery(const char* what) {
        Fail("WinInet gave no " + std::string(what) + ": " + ReasonOf(GetLastError()), false);
    }

    void Fail(std::string why, bool mayPass) {
        std::lock_guard lock(exchange_->mutex);
        exchange_->failure = std::move(why);
        exchange_->mayPass = mayPass;
        exchange_->ended = true;
        exchange_->changed.notify_all();
    }

    std::shared_ptr<Exchange> exchange_;
    const RequestPlan plan_;
    // Declared so that the request goes before its connection, the connection before the root.
    InternetHandle root_;
    InternetHandle connection_;
    InternetHandle request_;
};

// One request as its user sees it: waits for the worker's news and enforces the limits.
class WinInetTransfer final : public HttpTransfer {
  public:
    WinInetTransfer(std::shared_ptr<HttpSession> session, const std::string& url,
                    const HttpRequestOptions& options, long maxRedirects)
        : HttpTransfer(std::move(session)), exchange_(std::make_shared<Exchange>()) {
        ready_ = Prepare(url, options, maxRedirects);
    }

    ~WinInetTransfer() override {
        LeaveSession();
        std::lock_guard lock(exchange_->mutex);
        exchange_->abandoned = true;
        exchange_->changed.notify_all();
    }

    HttpOutcome Send(std::string_view body) override {
        if (sent_) return Failure("request sent already");
        sent_ = true;
        if (plan_.options.verb == "POST") plan_.body = std::string(body);
        if (!JoinSession()) return Aborted();
        sendStart_ = Clock::now();
        std::thread([worker = std::make_shared<Worker>(exchange_, std::move(plan_))] {
            worker->Run();
        }).detach();
        const HttpOutcome outcome = Await([this] { return exchange_->headersIn; });
        if (outcome == HttpOutcome::Ok) TakeHead();
        return outcome;
    }

    HttpRequest::ReadResult Read(char* buffer, std::size_t size) override {
        if (!sent_) return {Failure("request not sent"), 0};
        if (expired_) return {Failure("reply took too long"), 0};
        const HttpOutcome outcome = Await([this] { return exchange_->Buffered() > 0; });
        if (outcome == HttpOutcome::Aborted || expired_) return {outcome, 0};
        std::lock_guard lock(exchange_->mutex);
        const std::size_t count = std::min(size, exchange_->Buffered());
        if (count == 0) return {outcome, 0};
        std::memcpy(buffer, exchange_->pending.data() + exchange_->pendingPos, count);
        exchange_->pendingPos += count;
        if (exchange_->pendingPos == exchange_->pending.size()) {
            exchange_->pending.clear();
            exchange_->pendingPos = 0;
        }
        exchange_->changed.notify_all();  // the worker may have room again
        return {HttpOutcome::Ok, count};
    }

    void Wake() override {
        std::lock_guard lock(exchange_->mutex);
        exchange_->changed.notify_all();
    }

    bool FailureMayPass() const override { return mayPass_; }

  private:
    // Writes the plan that the worker follows; false, ErrorText() saying why, when the URL
    // leads nowhere WinInet can go.
    bool Prepare(const std::string& url, const HttpRequestOptions& options, long maxRedirects) {
        std::string why;
        if (!TargetOf(url, why)) return Fail(why);
        const HttpSessionSettings& settings = Settings();
        plan_.url = url;
        plan_.options = options;
        plan_.maxRedirects = maxRedirects;
        plan_.agent = settings.agent;
        plan_.access = settings.network.access;
        plan_.proxyList = settings.network.proxy;
        plan_.connectTimeout = settings.connectTimeout;
        plan_.lowSpeedTime = settings.lowSpeedTime;
        if (plan_.access == HttpAccess::NamedProxy)
            std::tie(plan_.proxyUser, plan_.proxyPassword) = ProxyCredentials();
        return true;
    }

    // The final response's head, which the worker wrote before it said the headers were in.
    void TakeHead() {
        std::lock_guard lock(exchange_->mutex);
        status_ = exchange_->status;
        contentLength_ = exchange_->contentLength;
        contentRange_ = exchange_->contentRange;
        authRealm_ = exchange_->authRealm;
    }

    // Waits until `ready` holds or the request has ended, failed or been given up.
    template <typename Ready>
    HttpOutcome Await(Ready ready) {
        std::unique_lock lock(exchange_->mutex);
        while (true) {
            if (SessionClosed()) return Aborted();
            const auto now = Clock::now();
            if (deadline_ && now >= *deadline_) {
                expired_ = true;
                return Failure("reply took too long");
            }
            if (ready()) return HttpOutcome::Ok;
            if (exchange_->ended) {
                if (exchange_->failure.empty()) return HttpOutcome::Ok;
                mayPass_ = exchange_->mayPass;
                return Failure(exchange_->failure);
            }
            // Until a connection is up the connect time-out applies, then the low-speed
            // limit over windows of the low-speed time.
            const HttpSessionSettings& settings = Settings();
            Clock::time_point limit = sendStart_ + settings.connectTimeout;
            if (exchange_->connected) {
                limit = exchange_->windowStart + settings.lowSpeedTime;
                const auto wanted = static_cast<std::uint64_t>(settings.lowSpeedLimit) *
                                    static_cast<std::uint64_t>(settings.lowSpeedTime.count());
                if (now >= limit && exchange_->received - exchange_->windowBytes >= wanted) {
                    exchange_->StartWindow();
                    continue;
                }
            }
            if (now >= limit) {
                mayPass_ = true;
                return Failure("time-out");
            }
            auto wake = std::min(limit, now + kWaitInterval);
            if (deadline_) wake = std::min(wake, *deadline_);
            exchange_->changed.wait_until(lock, wake);
        }
    }

    HttpOutcome Failure(std::string why) {
        error_ = std::move(why);
        return HttpOutcome::Failed;
    }
    bool Fail(std::string why) {
        Failure(std::move(why));
        return false;
    }
    HttpOutcome Aborted() {
        mayPass_ = false;
        error_ = "session closed";
        return HttpOutcome::Aborted;
    }

    std::shared_ptr<Exchange> exchange_;
    RequestPlan plan_;
    bool sent_ = false;
    Clock::time_point sendStart_;
    bool expired_ = false;  // the deadline struck: no more bytes are handed out
    bool mayPass_ = false;
};

}  // namespace

std::unique_ptr<HttpTransfer> MakeHttpTransfer(const std::shared_ptr<HttpSession>& session,
                                               const std::string& url,
                                               const HttpRequestOptions& options,
                                               long maxRedirects) {
    return std::make_unique<WinInetTransfer>(session, url, options, maxRedirects);
}

std::unique_ptr<HttpTransfer> OpenHttpGet(const std::shared_ptr<HttpSession>& session,
                                          const std::string& url, std::string& why) {
    return SendHttpGet(MakeHttpTransfer(session, url, HttpRequestOptions{}, kHttpMaxRedirects),
                       why);
}
