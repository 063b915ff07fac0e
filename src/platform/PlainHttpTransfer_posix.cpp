// The plain GET over a socket: the name looked up on a thread of its own (the resolver cannot
// be interrupted, so a closed session leaves it to finish alone), a non-blocking connect to
// each address in turn, the request, the response's head, then its body by length, by chunks
// or up to the end of the connection. Every wait polls the socket together with a pipe that
// Wake() writes to, so Close() ends it at once.
#include "platform/PlainHttpTransfer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/ChunkedBody.h"
#include "platform/HttpHeaders.h"
#include "platform/HttpUrl.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Agent texts beyond this are left to libcurl's own limits.
constexpr std::size_t kMaxAgentSize = 4096;
// A wait wakes at least this often, so the session's flag is seen even if a wakeup were lost.
constexpr int kPollIntervalMs = 1000;
constexpr std::size_t kReceiveSize = 16 * 1024;

// Where to connect and what to send.
struct PlainTarget {
    std::string url;
    std::string host;  // an IPv6 address without its brackets
    std::string port;
    std::string hostHeader;
    std::string requestTarget;
};

bool IsNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}
bool IsIpv6Byte(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// Whether libcurl would send this request through a proxy of the environment.
bool ProxyInEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The target of a URL this transfer sends exactly as libcurl would; none for anything else
// (user names, odd hosts and ports, a "#", whose neighbouring escapes libcurl rewrites).
std::optional<PlainTarget> PlainTargetOf(const std::string& url) {
    const auto parts = SplitHttpUrl(url);
    if (!parts || parts->scheme != "http") return std::nullopt;
    std::string_view authority = std::string_view(parts->origin).substr(parts->origin.find("://") + 3);
    PlainTarget target;
    target.url = url;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        target.host = authority.substr(1, close - 1);
        if (target.host.empty() || !std::all_of(target.host.begin(), target.host.end(), IsIpv6Byte))
            return std::nullopt;
        authority.remove_prefix(close + 1);
        target.hostHeader = "[" + target.host + "]";
    } else {
        target.host = authority.substr(0, authority.find(':'));
        if (target.host.empty() || !std::all_of(target.host.begin(), target.host.end(), IsNameByte))
            return std::nullopt;
        authority.remove_prefix(target.host.size());
        target.hostHeader = target.host;
    }
    unsigned port = 80;
    if (!authority.empty()) {
        if (!authority.starts_with(':') || authority.size() > 6) return std::nullopt;
        const auto digits = authority.substr(1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
            port == 0 || port > 65535)
            return std::nullopt;
    }
    target.port = std::to_string(port);
    if (port != 80) target.hostHeader += ":" + target.port;
    target.requestTarget = EncodeForRequestLine(parts->path);
    if (parts->query) target.requestTarget += "?" + EncodeForRequestLine(*parts->query);
    if (target.requestTarget.find('#') != std::string::npos) return std::nullopt;
    return target;
}

bool PlainAgent(const std::string& agent) {
    return agent.size() <= kMaxAgentSize &&
           std::none_of(agent.begin(), agent.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
           });
}

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// A name lookup shared by the transfer and the thread that makes it; whichever ends last
// frees it.
struct NameLookup {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int error = 0;
    AddressList addresses;
};

addrinfo LookupHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// "HTTP/1.x NNN ...": the code, or none when the line is no HTTP/1 status line.
std::optional<int> StatusCodeOf(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[8] != ' ' ||
        (line.size() > 12 && line[12] != ' '))
        return std::nullopt;
    int code = 0;
    const auto [end, error] = std::from_chars(line.data() + 9, line.data() + 12, code);
    if (error != std::errc{} || end != line.data() + 12 || code < 100) return std::nullopt;
    return code;
}

// Where the head ends in `bytes` and how long its closing blank line is; none while it has
// not ended.
std::optional<std::pair<std::size_t, std::size_t>> HeadEnd(std::string_view bytes) {
    const auto crlf = bytes.find("\r\n\r\n");
    const auto lf = bytes.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
    if (lf < crlf) return std::pair{lf + 1, std::size_t{1}};
    return std::pair{crlf + 2, std::size_t{2}};
}

class SocketTransfer final : public PlainHttpTransfer {
  public:
    SocketTransfer(std::shared_ptr<HttpSession> session, PlainTarget target)
        : PlainHttpTransfer(std::move(session)), target_(std::move(target)) {}

    ~SocketTransfer() override {
        LeaveSession();
        CloseSocket();
        for (int end : {wakeRead_, wakeWrite_})
            if (end >= 0) ::close(end);
    }

    // Whether this transfer can make the request as libcurl would, with no proxy; makes the
    // pipe that Wake() writes to.
    bool Usable() {
        const HttpSessionSettings& settings = Settings();
        switch (settings.network.access) {
            case HttpAccess::Direct:
                break;
            case HttpAccess::Preconfigured:
            case HttpAccess::PreconfiguredNoAuto:
                if (ProxyInEnvironment()) return false;
                break;
            default:
                return false;
        }
        if (!PlainAgent(settings.agent)) return false;
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) return false;
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
        return true;
    }

    HttpOutcome Send(std::string_view) override {
        if (sent_) return Failure("request sent already");
        sent_ = true;
        if (!JoinSession()) return Aborted();
        const Clock::time_point connectLimit = Clock::now() + Settings().connectTimeout;
        AddressList addresses;
        if (const HttpOutcome outcome = LookUp(connectLimit, addresses); outcome != HttpOutcome::Ok)
            return outcome;
        if (const HttpOutcome outcome = Connect(addresses.get(), connectLimit);
            outcome != HttpOutcome::Ok)
            return outcome;
        if (const HttpOutcome outcome = WriteRequest(); outcome != HttpOutcome::Ok) return outcome;
        return ReadHead();
    }

    HttpRequest::ReadResult Read(char* buffer, std::size_t size) override {
        if (!sent_ || !status_) return {Failure("request not sent"), 0};
        if (expired_ || (deadline_ && Clock::now() >= *deadline_)) return {Expired(), 0};
        while (bodyPos_ == body_.size() && !bodyEnded_) {
            if (!raw_.empty()) {
                if (const HttpOutcome outcome = TakeBody(); outcome != HttpOutcome::Ok)
                    return {outcome, 0};
                continue;
            }
            if (connectionEnded_) {
                // A body with a length or chunks that stops short was cut.
                if (framing_ != Framing::UntilClose) return {Lost(), 0};
                bodyEnded_ = true;
                continue;
            }
            if (const HttpOutcome outcome = Receive(); outcome != HttpOutcome::Ok)
                return {outcome, 0};
        }
        const std::size_t count = std::min(size, body_.size() - bodyPos_);
        std::copy_n(body_.data() + bodyPos_, count, buffer);
        bodyPos_ += count;
        if (bodyPos_ == body_.size()) {
            body_.clear();
            bodyPos_ = 0;
        }
        return {HttpOutcome::Ok, count};
    }

    void Wake() override {
        if (wakeWrite_ >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
        }
        std::shared_ptr<NameLookup> lookup;
        {
            std::lock_guard lock(lookupMutex_);
            lookup = lookup_;
        }
        if (lookup) {
            std::lock_guard lock(lookup->mutex);
            lookup->changed.notify_all();
        }
    }

    bool FailureMayPass() const override { return mayPass_; }
    bool NeedsFullClient() const override { return needsFullClient_; }
    std::optional<std::string> Redirect() const override { return redirect_; }

  private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class Waited { Ready, Closed, TimedOut, Expired };

    // Numeric addresses at once; names on a thread of their own.
    HttpOutcome LookUp(Clock::time_point limit, AddressList& addresses) {
        addrinfo* found = nullptr;
        const addrinfo numeric = LookupHints(AI_NUMERICHOST | AI_NUMERICSERV);
        if (::getaddrinfo(target_.host.c_str(), target_.port.c_str(), &numeric, &found) == 0) {
            addresses.reset(found);
            return HttpOutcome::Ok;
        }
        auto lookup = std::make_shared<NameLookup>();
        {
            std::lock_guard lock(lookupMutex_);
            lookup_ = lookup;
        }
        try {
            std::thread([lookup, host = target_.host, port = target_.port] {
                const addrinfo hints = LookupHints(AI_NUMERICSERV);
                addrinfo* list = nullptr;
                const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
                std::lock_guard lock(lookup->mutex);
                lookup->addresses.reset(list);
                lookup->error = error;
                lookup->done = true;
                lookup->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return Failure("cannot start the name lookup");
        }
        std::unique_lock lock(lookup->mutex);
        while (!lookup->done) {
            if (SessionClosed()) return Aborted();
            const Clock::time_point now = Clock::now();
            if (deadline_ && now >= *deadline_) return Expired();
            if (now >= limit) return Failure("time-out", true);
            lookup->changed.wait_until(lock, std::min(limit, now + milliseconds(kPollIntervalMs)));
        }
        if (lookup->error != 0 || !lookup->addresses) return Failure("host not found");
        addresses = std::move(lookup->addresses);
        return HttpOutcome::Ok;
    }

    HttpOutcome Connect(const addrinfo* addresses, Clock::time_point limit) {
        int lastError = 0;
        for (const addrinfo* address = addresses; address; address = address->ai_next) {
            socket_ = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (socket_ < 0) {
                lastError = errno;
                continue;
            }
            int error = 0;
            if (::connect(socket_, address->ai_addr, address->ai_addrlen) != 0) {
                error = errno;
                if (error == EINPROGRESS) {
                    switch (WaitForSocket(POLLOUT, limit)) {
                        case Waited::Ready:
                            break;
                        case Waited::Closed:
                            return Aborted();
                        case Waited::Expired:
                            return Expired();
                        case Waited::TimedOut:
                            return Failure("time-out", true);
                    }
                    socklen_t length = sizeof error;
                    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                }
            }
            if (error == 0) {
                const int on = 1;
                ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return HttpOutcome::Ok;
            }
            lastError = error;
            CloseSocket();
        }
        return Failure(lastError == ECONNREFUSED ? "connection refused" : "cannot connect", true);
    }

    HttpOutcome WriteRequest() {
        std::string request = "GET " + target_.requestTarget + " HTTP/1.1\r\nHost: " +
                              target_.hostHeader + "\r\n";
        if (!Settings().agent.empty()) request += "User-Agent: " + Settings().agent + "\r\n";
        // Every request asks afresh; caches on the way must not answer it.
        request += "Accept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
                   "Connection: close\r\n\r\n";
        std::string_view left = request;
        while (!left.empty()) {
            const ssize_t sent = ::send(socket_, left.data(), left.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                left.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EINTR) return Lost();
            if (const HttpOutcome outcome = Await(POLLOUT); outcome != HttpOutcome::Ok)
                return outcome;
        }
        return HttpOutcome::Ok;
    }

    // Reads heads until the final response's, passing over interim ones (1xx), which count
    // against the head's limit.
    HttpOutcome ReadHead() {
        bool anyByte = false;
        while (true) {
            if (const auto end = HeadEnd(raw_)) {
                headBytes_ += end->first + end->second;
                if (headBytes_ > kHttpMaxHeadBytes) return HeadTooLong();
                const std::string head = raw_.substr(0, end->first);
                raw_.erase(0, end->first + end->second);
                const std::optional<int> status = StatusCodeOf(head);
                if (!status) return Failure("malformed reply");
                if (*status / 100 == 1) continue;
                return TakeHead(*status, head);
            }
            if (headBytes_ + raw_.size() > kHttpMaxHeadBytes) return HeadTooLong();
            if (connectionEnded_) {
                if (!anyByte) return Failure("empty reply", true);
                return Lost();
            }
            if (const HttpOutcome outcome = Receive(); outcome != HttpOutcome::Ok) return outcome;
            anyByte = anyByte || !raw_.empty();
        }
    }

    HttpOutcome TakeHead(int status, const std::string& head) {
        status_ = status;
        contentLength_ = FindHttpHeader(head, "Content-Length");
        contentRange_ = FindHttpHeader(head, "Content-Range");
        if (auto challenge = FindHttpHeader(head, "WWW-Authenticate"))
            authRealm_ = AuthRealmOf(*challenge);
        else if (auto proxyChallenge = FindHttpHeader(head, "Proxy-Authenticate"))
            authRealm_ = AuthRealmOf(*proxyChallenge);

        if (const auto location = FindHttpHeader(head, "Location");
            status / 100 == 3 && status != 304 && location && !location->empty()) {
            redirect_ = ResolveLocation(target_.url, *location);
            return HttpOutcome::Ok;
        }
        const auto coding = FindHttpHeader(head, "Transfer-Encoding");
        if (coding && !EqualNoCase(*coding, "chunked")) {
            needsFullClient_ = true;
            return HttpOutcome::Ok;
        }
        if (status == 204 || status == 304) {
            framing_ = Framing::None;
        } else if (coding) {
            framing_ = Framing::Chunked;
            // The trailers have what the head left of its limit.
            chunks_ = ChunkedBody(kHttpMaxHeadBytes - headBytes_);
        } else if (contentLength_) {
            const std::string& digits = *contentLength_;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), bodyLeft_);
            if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
                return Failure("malformed reply");
            framing_ = Framing::Length;
        } else {
            framing_ = Framing::UntilClose;
        }
        bodyEnded_ = framing_ == Framing::None || (framing_ == Framing::Length && bodyLeft_ == 0);
        return HttpOutcome::Ok;
    }

    // Moves the body's bytes out of what has been received; fails when the chunks are broken.
    HttpOutcome TakeBody() {
        switch (framing_) {
            case Framing::None:
                break;
            case Framing::Length: {
                const auto count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, raw_.size()));
                body_.append(raw_, 0, count);
                bodyLeft_ -= count;
                bodyEnded_ = bodyLeft_ == 0;
                break;
            }
            case Framing::Chunked: {
                std::string_view input = raw_;
                const ChunkedBody::State state = chunks_.Decode(input, body_);
                if (state == ChunkedBody::State::Malformed) return Failure("malformed reply");
                if (state == ChunkedBody::State::TrailersTooLong) return HeadTooLong();
                bodyEnded_ = state == ChunkedBody::State::Done;
                break;
            }
            case Framing::UntilClose:
                body_ += raw_;
                break;
        }
        raw_.clear();  // bytes after the body belong to no one: the connection closes
        return HttpOutcome::Ok;
    }

    // Receives what the socket has, waiting for it; notes the end of the connection. The
    // session's close and the deadline are looked at before every receive, not only in
    // waits: a peer that never lets the socket run dry must not hold the request.
    HttpOutcome Receive() {
        char buffer[kReceiveSize];
        while (true) {
            if (SessionClosed()) return Aborted();
            if (deadline_ && Clock::now() >= *deadline_) return Expired();
            const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
            if (count > 0) {
                raw_.append(buffer, static_cast<std::size_t>(count));
                slowBytes_ += static_cast<std::uint64_t>(count);
                return HttpOutcome::Ok;
            }
            if (count == 0) {
                connectionEnded_ = true;
                return HttpOutcome::Ok;
            }
            if (errno != EAGAIN && errno != EINTR) return Lost();
            if (const HttpOutcome outcome = Await(POLLIN); outcome != HttpOutcome::Ok)
                return outcome;
        }
    }

    // Waits for the socket during the exchange, where the low-speed limit applies.
    HttpOutcome Await(short events) {
        switch (WaitForSocket(events, std::nullopt)) {
            case Waited::Ready:
                return HttpOutcome::Ok;
            case Waited::Closed:
                return Aborted();
            case Waited::Expired:
                return Expired();
            case Waited::TimedOut:
                break;
        }
        return Failure("time-out", true);
    }

    // Waits until the socket is ready for `events`, the session is closed, the deadline or
    // `limit` passes, or (without a limit) the transfer has been too slow.
    Waited WaitForSocket(short events, std::optional<Clock::time_point> limit) {
        const HttpSessionSettings& settings = Settings();
        const auto slowWindow = std::chrono::duration_cast<milliseconds>(settings.lowSpeedTime);
        while (true) {
            if (SessionClosed()) return Waited::Closed;
            const Clock::time_point now = Clock::now();
            if (deadline_ && now >= *deadline_) return Waited::Expired;
            if (limit && now >= *limit) return Waited::TimedOut;
            if (!limit && slowWaited_ >= slowWindow) {
                // Too few bytes over the window's waiting time: the peer is silent or drips.
                const auto wanted = static_cast<std::uint64_t>(settings.lowSpeedLimit) *
                                    static_cast<std::uint64_t>(settings.lowSpeedTime.count());
                if (slowBytes_ < wanted) return Waited::TimedOut;
                slowWaited_ = milliseconds(0);
                slowBytes_ = 0;
            }
            milliseconds timeout(kPollIntervalMs);
            if (deadline_) timeout = std::min(timeout, CeilMs(*deadline_ - now));
            if (limit) timeout = std::min(timeout, CeilMs(*limit - now));
            if (!limit) timeout = std::min(timeout, slowWindow - slowWaited_);
            std::array<pollfd, 2> watched{{{socket_, events, 0}, {wakeRead_, POLLIN, 0}}};
            const int ready = ::poll(watched.data(), watched.size(),
                                     static_cast<int>(std::max<long long>(timeout.count(), 0)));
            if (!limit) slowWaited_ += CeilMs(Clock::now() - now);
            if (ready < 0 && errno != EINTR) return Waited::TimedOut;
            if (ready > 0 && watched[1].revents != 0) {
                char drained[16];
                while (::read(wakeRead_, drained, sizeof drained) > 0) {
                }
            }
            if (ready > 0 && watched[0].revents != 0) return Waited::Ready;
        }
    }

    static milliseconds CeilMs(Clock::duration duration) {
        return std::chrono::ceil<milliseconds>(duration);
    }

    void CloseSocket() {
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }

    HttpOutcome Failure(std::string why, bool mayPass = false) {
        error_ = std::move(why);
        mayPass_ = mayPass;
        return HttpOutcome::Failed;
    }
    HttpOutcome Lost() { return Failure("connection lost", true); }
    HttpOutcome HeadTooLong() { return Failure("reply head too long"); }
    HttpOutcome Expired() {
        expired_ = true;
        return Failure("reply took too long");
    }
    HttpOutcome Aborted() {
        Failure("session closed");
        return HttpOutcome::Aborted;
    }

    const PlainTarget target_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int socket_ = -1;
    std::mutex lookupMutex_;  // guards lookup_, which Wake() reads from another thread
    std::shared_ptr<NameLookup> lookup_;

    bool sent_ = false;
    bool mayPass_ = false;
    bool needsFullClient_ = false;
    std::optional<std::string> redirect_;
    bool expired_ = false;  // the deadline struck: no more bytes are handed out
    std::string raw_;       // received and not yet taken apart
    bool connectionEnded_ = false;
    std::size_t headBytes_ = 0;  // of the heads taken so far, interim ones included

    Framing framing_ = Framing::None;
    std::uint64_t bodyLeft_ = 0;  // with a Content-Length
    ChunkedBody chunks_;
    std::string body_;  // body bytes not yet read
    std::size_t bodyPos_ = 0;
    bool bodyEnded_ = false;

    // The low-speed limit counts the bytes that came in while the transfer waited.
    milliseconds slowWaited_{0};
    std::uint64_t slowBytes_ = 0;
};

}  // namespace

std::unique_ptr<PlainHttpTransfer> MakePlainHttpTransfer(std::shared_ptr<HttpSession> session,
                                                         const std::string& url) {
    auto target = PlainTargetOf(url);
    if (!target) return nullptr;
    auto transfer = std::make_unique<SocketTransfer>(std::move(session), std::move(*target));
    if (!transfer->Usable()) return nullptr;
    return transfer;
}
