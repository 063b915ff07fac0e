// The HTTP layer against real peers on loopback: our fault server and tinyproxy.
#include "platform/HttpSession.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "TestPeers.h"
#include "WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the library beneath shows through: libcurl on Linux, WinInet on Windows.
#ifdef _WIN32
constexpr const char* kBadPortReason = "malformed URL: the port is not a number from 1 to 65535";
// WinInet removes dot segments from the path, as the program on Windows always sent it, and
// keeps escapes as they were written.
constexpr const char* kDotSegmentsTarget = "/b/%4A";
constexpr const char* kEscapesBesideANumberSign = "%41%E9";
// WinInet names the port in the target it sends a proxy.
constexpr const char* kProxiedTarget = "http://update.invalid:80/u";
#else
constexpr const char* kBadPortReason =
    "malformed URL: Port number was not a decimal number between 0 and 65535";
constexpr const char* kDotSegmentsTarget = "/a/../b/%4A";
// With a "#" in the URL libcurl writes escapes' hex digits in lower case, which servers
// decode alike.
constexpr const char* kEscapesBesideANumberSign = "%41%e9";
constexpr const char* kProxiedTarget = "http://update.invalid/u";
#endif

// Sets an environment variable, or removes it with an empty value.
void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv((name + "=" + value).c_str());
#else
    if (value.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), value.c_str(), 1);
    }
#endif
}

std::shared_ptr<HttpSession> OpenSession(NetworkSettings network,
                                         std::chrono::seconds lowSpeedTime = kHttpLowSpeedTime) {
    HttpSessionSettings settings;
    settings.agent = "rw-test";
    settings.network = std::move(network);
    settings.lowSpeedTime = lowSpeedTime;
    return HttpSession::Open(settings);
}

std::shared_ptr<HttpSession> OpenSession(HttpAccess access, std::string proxy = {}) {
    return OpenSession(NetworkSettings{access, std::move(proxy), {}, {}});
}

// Tests shorten the low-speed limit's time, never its rate, so that they end in seconds.
std::shared_ptr<HttpSession> DirectSession(std::chrono::seconds lowSpeedTime = kHttpLowSpeedTime) {
    return OpenSession(NetworkSettings{HttpAccess::Direct, {}, {}, {}},
                       lowSpeedTime);
}

// Reads the whole body in small pieces; none when a read fails.
std::optional<std::string> ReadAll(HttpRequest& request) {
    std::string body;
    char buffer[7];
    while (true) {
        const auto result = request.Read(buffer, sizeof buffer);
        if (result.outcome != HttpOutcome::Ok) return std::nullopt;
        if (result.count == 0) return body;
        body.append(buffer, result.count);
    }
}

class HttpSessionTest : public ::testing::Test {
  protected:
    FaultServer server;
};

}  // namespace

TEST_F(HttpSessionTest, OpensReportsStatusAndLengthAndReadsTheBodyInPieces) {
    auto session = DirectSession();
    ASSERT_TRUE(session);
    auto request = session->OpenUrl(server.Url("/slow?pieces=4&pause=50&piece=abcdefghij"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(request->ContentLength(), "40");
    EXPECT_EQ(ReadAll(*request), "abcdefghijabcdefghijabcdefghijabcdefghij");
}

TEST_F(HttpSessionTest, ReportsOtherStatusesAndEmptyBodies) {
    auto session = DirectSession();
    auto missing = session->OpenUrl(server.Url("/status?code=404"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->Status(), 404);
    auto empty = session->OpenUrl(server.Url("/empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Status(), 200);
    EXPECT_EQ(empty->ContentLength(), "0");
    EXPECT_EQ(ReadAll(*empty), "");
}

TEST_F(HttpSessionTest, FollowsRedirects) {
    auto request = DirectSession()->OpenUrl(server.Url("/redirect?to=/hello"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(ReadAll(*request), "ok");
    EXPECT_EQ(server.RequestLines().size(), 2u);
}

TEST_F(HttpSessionTest, RedirectsEndAfterTenAndLeadOnlyToHttpOrHttps) {
    auto session = DirectSession();
    auto tenHops = session->OpenUrl(server.Url("/hops?n=10"));
    ASSERT_TRUE(tenHops);
    EXPECT_EQ(ReadAll(*tenHops), "ok");
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/hops?n=11", "too many redirects"},
        {"/redirect?to=ftp://127.0.0.1/x", "not an http or https URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string failure;
        EXPECT_FALSE(session->OpenUrl(server.Url(c.path), &failure));
        EXPECT_EQ(failure, c.reason);
    }
}

TEST(HttpSessionCredentialsTest, ServerCredentialsGoOnlyToTheFirstHost) {
    // "localhost" is the same server under another name: a redirect there gets no credentials.
    NginxServer nginx(
        "    location /away { return 302 http://localhost:$server_port/hello; }\n"
        "    location / { return 200 \"ok\"; }\n");
    HttpRequestOptions options;
    options.user = "warden";
    options.password = "s3cret";
    auto request = DirectSession()->PrepareUrl(nginx.Url("/away"), options);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->Send(), HttpOutcome::Ok);
    EXPECT_EQ(request->Status(), 200);
    // "warden:s3cret" in base64.
    EXPECT_EQ(nginx.Authorizations(2),
              (std::vector<std::string>{"Basic d2FyZGVuOnMzY3JldA==", "-"}));
}

TEST_F(HttpSessionTest, ABrokenBodyFailsTheRead) {
    auto cut = DirectSession()->OpenUrl(server.Url("/cut"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(ReadAll(*cut), std::nullopt);

    // A peer that falls silent mid-body is given up after the low-speed limit's time.
    auto stalled = DirectSession(std::chrono::seconds(1))->OpenUrl(server.Url("/stall"));
    ASSERT_TRUE(stalled);
    EXPECT_EQ(ReadAll(*stalled), std::nullopt);
}

// The fault server's path that sends `reply` as it stands.
std::string RawReplyPath(std::string_view reply) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = "/raw?reply=";
    for (unsigned char byte : reply) {
        if (std::isalnum(byte)) {
            path += static_cast<char>(byte);
        } else {
            path += '%';
            path += kHex[byte >> 4];
            path += kHex[byte & 15];
        }
    }
    return path;
}

TEST_F(HttpSessionTest, ReadsRepliesInEveryShapeServersSend) {
    struct Case {
        std::string reply;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
         200, "hello world"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
         "ok"},
        {"HTTP/1.0 200 OK\nContent-Length: 3\n\nabc", 200, "abc"},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", 200, "until the end"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, "gone"},
        {"HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
    };
    auto session = DirectSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        auto request = session->OpenUrl(server.Url(RawReplyPath(c.reply)));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->Status(), c.status);
        EXPECT_EQ(ReadAll(*request), c.body);
    }
}

#ifndef _WIN32
TEST_F(HttpSessionTest, BrokenRepliesFailWithTheirReason) {
    struct Case {
        std::string reply;
        std::string reason;
    };
    const Case openings[] = {
        {"", "empty reply"},
        {"SSH-2.0-server\r\n\r\n", "malformed reply"},
        {"HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n", "malformed reply"},
        {"HTTP/1.1 200 OK\r\nContent-", "connection lost"},
    };
    auto session = DirectSession();
    for (const Case& c : openings) {
        SCOPED_TRACE(c.reply);
        std::string failure;
        EXPECT_FALSE(session->OpenUrl(server.Url(RawReplyPath(c.reply)), &failure));
        EXPECT_EQ(failure, c.reason);
    }
    // Chunks that break off or make no sense fail the read.
    for (const char* reply : {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}) {
        SCOPED_TRACE(reply);
        auto request = session->OpenUrl(server.Url(RawReplyPath(reply)));
        ASSERT_TRUE(request);
        EXPECT_EQ(ReadAll(*request), std::nullopt);
    }
}
#endif

TEST_F(HttpSessionTest, ABodyDrippingBelowTheLowSpeedLimitFails) {
    // Two bytes a second keep a plain silence limit quiet; the whole body would take 15 s.
    auto dripping =
        DirectSession(std::chrono::seconds(2))->OpenUrl(server.Url("/drip?length=30&pause=500"));
    ASSERT_TRUE(dripping);
    const auto start = Clock::now();
    EXPECT_EQ(ReadAll(*dripping), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpSessionTest, ReadsFailOnceTheDeadlinePasses) {
    auto session = DirectSession();
    auto dripping = session->OpenUrl(server.Url("/drip?length=40&pause=200"));
    ASSERT_TRUE(dripping);
    const auto start = Clock::now();
    dripping->SetDeadline(start + std::chrono::seconds(1));
    EXPECT_EQ(ReadAll(*dripping), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(dripping->ErrorText().empty());
    char byte;
    EXPECT_EQ(dripping->Read(&byte, 1).outcome, HttpOutcome::Failed);

    // A reply that ends in time is read whole.
    auto quick = session->OpenUrl(server.Url("/slow?pieces=3&pause=50&piece=ab"));
    ASSERT_TRUE(quick);
    quick->SetDeadline(Clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(ReadAll(*quick), "ababab");
}

TEST_F(HttpSessionTest, OpenUrlSaysWhyItGaveNoRequest) {
    auto session = DirectSession();
    auto impatient = DirectSession(std::chrono::seconds(1));
    auto closed = DirectSession();
    closed->Close();
    struct Case {
        std::shared_ptr<HttpSession> session;
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {session, "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x",
         "connection refused"},
        {session, "http://no-such-host.invalid/x", "host not found"},
        {impatient, server.Url("/late?delay=10"), "time-out"},
        {closed, server.Url("/hello"), "session closed"},
        {session, "?request=1", "not an absolute URL"},
        {session, "http://127.0.0.1:99999/x", kBadPortReason},
        {session, "ftp://127.0.0.1/x", "not an http or https URL"},
#ifdef _WIN32
        // WinInet's time-outs are 32-bit milliseconds: a longer one is refused, naming the
        // option, rather than cut to a few minutes.
        {[] {
             HttpSessionSettings longConnect;
             longConnect.network.access = HttpAccess::Direct;
             longConnect.connectTimeout = std::chrono::hours(2000);
             return HttpSession::Open(longConnect);
         }(),
         server.Url("/hello"), "cannot set option CONNECT_TIMEOUT: invalid value"},
#else
        // curl refuses texts beyond its input limit of 8 MB.
        {[] {
             HttpSessionSettings hugeAgent;
             hugeAgent.agent.assign(8'000'001, 'a');
             return HttpSession::Open(hugeAgent);
         }(),
         server.Url("/hello"),
         "curl refused option USERAGENT: A libcurl function was given a bad argument"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string failure;
        EXPECT_FALSE(c.session->OpenUrl(c.url, &failure));
        EXPECT_EQ(failure, c.reason);
    }
    EXPECT_FALSE(session->OpenUrl("?request=1"));  // the reason is optional
    EXPECT_EQ(server.RequestLines().size(), 1u);   // only the impatient one reached the server
}

TEST_F(HttpSessionTest, SendsValuesByteForByteEncodingOnlyBlanksAndControls) {
    struct Case {
        std::string pathAndQuery;
        std::string target;
    };
    const Case cases[] = {
        {"/a/../b/%4A?request=1&appli_name=My App&y=%4A\x01\xe9{|}",
         std::string(kDotSegmentsTarget) + "?request=1&appli_name=My%20App&y=%4A%01%E9{|}"},
        // A "#" is sent too.
        {"/update.php?appli_name=My App&x=a#b&y=%41\xe9",
         std::string("/update.php?appli_name=My%20App&x=a#b&y=") + kEscapesBesideANumberSign},
    };
    auto session = DirectSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathAndQuery);
        EXPECT_TRUE(session->OpenUrl(server.Url(c.pathAndQuery)));
        EXPECT_EQ(server.RequestLines().back(), "GET " + c.target + " HTTP/1.1");
    }
}

TEST_F(HttpSessionTest, ClosingTheSessionEndsAPendingOpenAtOnce) {
    auto session = DirectSession();
    // Closes once the server has the request, so the open is surely pending.
    std::thread closer([this, session] {
        WaitUntil([this] { return !server.RequestLines().empty(); });
        session->Close();
    });
    const auto start = Clock::now();
    std::string failure;
    EXPECT_FALSE(session->OpenUrl(server.Url("/late?delay=10"), &failure));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(failure, "session closed");
    closer.join();

    // A closed session does no more traffic, and closing it again is harmless.
    EXPECT_TRUE(session->IsClosed());
    EXPECT_FALSE(session->OpenUrl(server.Url("/hello")));
    session->Close();
    EXPECT_EQ(server.RequestLines().size(), 1u);
}

TEST_F(HttpSessionTest, ClosingTheSessionEndsAPendingReadAtOnce) {
    auto session = DirectSession();
    auto stalled = session->OpenUrl(server.Url("/stall"));  // one byte, then a minute of silence
    ASSERT_TRUE(stalled);
    char byte;
    ASSERT_EQ(stalled->Read(&byte, 1).outcome, HttpOutcome::Ok);
    std::thread closer([session] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the read is waiting
        session->Close();
    });
    const auto start = Clock::now();
    EXPECT_EQ(stalled->Read(&byte, 1).outcome, HttpOutcome::Aborted);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    closer.join();
}

TEST(HttpSessionNameLookupTest, ClosingTheSessionEndsAPendingNameLookupAtOnce) {
    const auto endedAtOnce = RunWithSilentNameServer([](const std::function<bool()>& queried) {
        auto session = DirectSession();
        // Closes once the name server has the query, so the lookup is surely pending.
        bool pending = false;
        std::thread closer([session, &queried, &pending] {
            pending = WaitUntil(queried);
            session->Close();
        });
        const auto start = Clock::now();
        const bool opened = session->OpenUrl("http://update.example.org/u") != nullptr;
        const bool atOnce = Clock::now() - start < std::chrono::seconds(5);
        closer.join();
        return pending && !opened && atOnce;
    });
    if (!endedAtOnce) GTEST_SKIP() << "a private name server needs root, on Linux";
    EXPECT_TRUE(*endedAtOnce) << "no pending lookup, or the open waited for it to give up";
}

TEST(HttpSessionSettingsTest, RefusesUnknownAccessTypesAndNamedProxiesWithoutName) {
    EXPECT_FALSE(OpenSession(HttpAccess::Unknown));
    EXPECT_FALSE(OpenSession(HttpAccess::NamedProxy, ""));
    for (HttpAccess access :
         {HttpAccess::Preconfigured, HttpAccess::Direct, HttpAccess::PreconfiguredNoAuto})
        EXPECT_TRUE(OpenSession(access));
}

TEST_F(HttpSessionTest, PreconfiguredFollowsTheEnvironmentAndDirectIgnoresIt) {
    // The fault server stands in for a proxy: it records the absolute request target.
    SetEnvironment("http_proxy", server.Url(""));
    SetEnvironment("no_proxy", "");
    SetEnvironment("NO_PROXY", "");
    auto viaEnvironment = OpenSession(HttpAccess::Preconfigured)->OpenUrl("http://update.invalid/u");
    auto direct = OpenSession(HttpAccess::Direct)->OpenUrl("http://update.invalid/u");
    SetEnvironment("http_proxy", "");
    EXPECT_TRUE(viaEnvironment);
    EXPECT_FALSE(direct);
    ASSERT_EQ(server.RequestLines().size(), 1u);
    EXPECT_EQ(server.RequestLines()[0], std::string("GET ") + kProxiedTarget + " HTTP/1.1");
}

TEST_F(HttpSessionTest, PostsThroughAPreparedRequest) {
    HttpRequestOptions options;
    options.verb = "POST";
    auto request = DirectSession()->PrepareUrl(server.Url("/status?code=201"), options);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Status(), std::nullopt);
    EXPECT_EQ(request->Send("data"), HttpOutcome::Ok);
    EXPECT_EQ(request->Status(), 201);
    EXPECT_EQ(server.RequestLines()[0], "POST /status?code=201 HTTP/1.1");
}

TEST_F(HttpSessionTest, NamedProxyCarriesTheCredentials) {
    TinyProxy proxy("warden", "s3cret");
    for (const std::string& form : {proxy.Address(), "http=" + proxy.Address()}) {
        SCOPED_TRACE(form);
        NetworkSettings network{HttpAccess::NamedProxy, form, "warden", "s3cret"};
        auto fromSettings = OpenSession(network)->OpenUrl(server.Url("/q?x=a#b"));
        ASSERT_TRUE(fromSettings);
        EXPECT_EQ(fromSettings->Status(), 200);
        EXPECT_EQ(ReadAll(*fromSettings), "ok");

        // Without credentials the proxy asks for them; a prompt's answer then goes along.
        network.proxyUser.clear();
        network.proxyPassword.clear();
        auto session = OpenSession(network);
        ASSERT_TRUE(session);
        auto refused = session->OpenUrl(server.Url("/hello"));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->Status(), 407);
        session->SetProxyCredentials("warden", "s3cret");
        auto answered = session->OpenUrl(server.Url("/q?x=a#b"));
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->Status(), 200);
    }
    EXPECT_EQ(server.RequestLines(), std::vector<std::string>(4, "GET /q?x=a#b HTTP/1.1"));
}

TEST_F(HttpSessionTest, PreparedRequestsAskForRangesAndSayWhichFailuresMayPass) {
    auto session = DirectSession();
    HttpRequestOptions options;
    options.rangeFrom = 250;
    auto ranged = session->PrepareUrl(server.Url("/flaky/r?size=300"), options);
    ASSERT_TRUE(ranged);
    ASSERT_EQ(ranged->Send(), HttpOutcome::Ok);
    EXPECT_EQ(ranged->Status(), 206);
    EXPECT_EQ(ranged->ContentLength(), "50");
    EXPECT_EQ(ranged->ContentRange(), "bytes 250-299/300");
    EXPECT_EQ(server.RequestLines().back(), "Range: bytes=250-");

    struct Case {
        std::string url;
        bool mayPass;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x", true},  // refused
        {"http://no-such-host.invalid/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = session->PrepareUrl(c.url, {});
        ASSERT_TRUE(request);
        EXPECT_EQ(request->Send(), HttpOutcome::Failed);
        EXPECT_EQ(request->FailureMayPass(), c.mayPass);
    }
    auto cut = session->PrepareUrl(server.Url("/cut"), {});
    ASSERT_EQ(cut->Send(), HttpOutcome::Ok);
    EXPECT_EQ(ReadAll(*cut), std::nullopt);
    EXPECT_TRUE(cut->FailureMayPass());
}

namespace {

// The two ways a request is made: OpenUrl (on Linux the layer's own socket for a plain GET)
// and PrepareUrl (on Linux always libcurl); on Windows both are WinInet.
enum class Way { OpenUrl, PrepareUrl };

// The request for `url` made that way, its headers in; none, with `failure` set, when that
// failed.
std::unique_ptr<HttpRequest> MakeRequest(HttpSession& session, Way way, const std::string& url,
                                         std::string& failure) {
    if (way == Way::OpenUrl) return session.OpenUrl(url, &failure);
    auto request = session.PrepareUrl(url, {});
    if (!request) return nullptr;
    if (request->Send() != HttpOutcome::Ok) {
        failure = request->ErrorText();
        return nullptr;
    }
    return request;
}

// Reads until a read fails or the body ends; how many bytes came and how the last read ended.
std::pair<std::uint64_t, HttpOutcome> Drain(HttpRequest& request) {
    std::uint64_t bytes = 0;
    char buffer[16 * 1024];
    while (true) {
        const auto result = request.Read(buffer, sizeof buffer);
        if (result.outcome != HttpOutcome::Ok || result.count == 0) return {bytes, result.outcome};
        bytes += result.count;
    }
}

}  // namespace

// A peer without the key that pours out interim replies or trailer fields without end must
// not hold a request (the release check, the description, a download) nor fill the memory.
TEST_F(HttpSessionTest, EndlessInterimRepliesAndTrailersHoldNoRequest) {
    struct Case {
        const char* path;  // far more of them than any head may hold
        Way way;
        bool failsOpening;  // interim replies come before the head; trailers after the body
    };
    // A GiB of interim replies: Wine's WinInet swallows 64 MiB of them in under two seconds,
    // and the stream must outlast its low-speed window (the server stops when the client goes).
    const Case cases[] = {
        {"/interims?mib=1024", Way::OpenUrl, true},
        {"/interims?mib=1024", Way::PrepareUrl, true},
        {"/trailers", Way::OpenUrl, false},
        {"/trailers", Way::PrepareUrl, false},
    };
    // Short low-speed windows, for WinInet (below).
    auto session = DirectSession(std::chrono::seconds(3));
    for (const Case& c : cases) {
        const char* way = c.way == Way::OpenUrl ? "opened" : "prepared";
        SCOPED_TRACE(testing::Message() << c.path << " " << way);
        const auto start = Clock::now();
        std::string failure;
        auto request = MakeRequest(*session, c.way, server.Url(c.path), failure);
        if (!c.failsOpening) {
            ASSERT_TRUE(request) << failure;
            EXPECT_EQ(request->Status(), 200);
            const HttpOutcome ended = Drain(*request).second;
            failure = request->ErrorText();
#ifdef _WIN32
            // WinInet (Wine's, at least) ends the body at its last chunk and never reads the
            // trailers after it: nothing holds the request.
            EXPECT_EQ(ended, HttpOutcome::Ok);
            EXPECT_EQ(failure, "");
#else
            EXPECT_EQ(ended, HttpOutcome::Failed);
#endif
        } else {
            EXPECT_FALSE(request);
        }
        const auto took = Clock::now() - start;
        // Only to prove that it ends: the stream would last far longer.
        EXPECT_LT(took, std::chrono::seconds(20));
#ifdef _WIN32
        // WinInet swallows interim replies itself: to the waiting thread they are a silence,
        // which the low-speed limit ends.
        if (c.failsOpening) {
            EXPECT_EQ(failure, "time-out");
        }
#else
        EXPECT_EQ(failure, "reply head too long");
#endif
        // For the record (the test XML), not a limit.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        const std::string name(c.path + 1, std::strcspn(c.path + 1, "?"));
        RecordProperty(name + "_" + way + "_ms", static_cast<int>(ms));
    }
}

TEST_F(HttpSessionTest, ClosingTheSessionEndsReadsWhileBytesPourIn) {
    for (Way way : {Way::OpenUrl, Way::PrepareUrl}) {
        SCOPED_TRACE(way == Way::OpenUrl ? "opened" : "prepared");
        auto session = DirectSession();
        std::string failure;
        auto flood = MakeRequest(*session, way, server.Url("/flood?mib=64"), failure);
        ASSERT_TRUE(flood) << failure;
        char buffer[1024];
        ASSERT_EQ(flood->Read(buffer, sizeof buffer).outcome, HttpOutcome::Ok);
        // The peer fills the socket's buffers meanwhile, so bytes wait at every read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->Close();
        // What one receive took in already may still be handed out, not what waits.
        const auto [bytes, outcome] = Drain(*flood);
        EXPECT_EQ(outcome, HttpOutcome::Aborted);
        EXPECT_LT(bytes, 64u * 1024u);
    }
}
