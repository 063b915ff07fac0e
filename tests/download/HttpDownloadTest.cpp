// The download component against real peers on loopback: nginx serving files (with basic
// authentication in one folder), tinyproxy with basic authentication, and the fault server.
#include "download/HttpDownload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "DownloadTestSupport.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "platform/MainThreadQueue.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// nginx serving `root`, whose folder private/ asks for "warden" / "s3cret".
std::string ServeFolder(const std::string& root) {
    // The {PLAIN} prefix tells nginx that the password is stored as it stands, not hashed. The
    // file must exist before a request under /private/ arrives, and writing it while the
    // configuration text is built ensures that.
    WriteFile(root + "/htpasswd", "warden:{PLAIN}s3cret\n");
    return "    root " + PeerPath(root) + ";\n" +
           "    location /private/ {\n"
           "      auth_basic \"Release files\";\n"
           "      auth_basic_user_file " +
           PeerPath(root) + "/htpasswd;\n    }\n";
}

// Each test gets fresh folders and servers, so the request logs start empty and counts in one test
// don't depend on another.
class HttpDownloadTest : public ::testing::Test {
  protected:
    // ServeFolder writes into the served folder while nginx is being initialised, which works
    // because served is declared, and so constructed, before nginx.
    HttpDownloadTest() : nginx(ServeFolder(served.Path())) {}

    // A download of `url` into the test's folder.
    std::unique_ptr<THTTPDownload> Download(const std::string& url,
                                            const std::string& name = "out.bin") {
        auto download = std::make_unique<THTTPDownload>();
        download->URL = url;
        download->FileName = local.Path() + "/" + name;
        // Direct access is the starting point for the tests here; the proxy test overrides it
        // before starting its downloads.
        download->Network.access = HttpAccess::Direct;
        return download;
    }

    // The order of these members matters: construction runs downwards, so the folder exists before
    // nginx is configured with it, and destruction runs upwards, so both servers go before the
    // folders do.
    TempDir served;
    TempDir local;
    NginxServer nginx;
    FaultServer faults;
};

}  // namespace

TEST_F(HttpDownloadTest, FilesArriveByteForByteWithProgressToTheEnd) {
    // The sizes cover an empty body, one just below a kilobyte, and bodies of 5 MiB and 64 MiB
    // that take many reads.
    const std::int64_t sizes[] = {0, 1023, 5 << 20, 64 << 20};
    for (const std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "file" + std::to_string(size);
        // The size doubles as the seed, so the files differ in content and not just in length.
        WriteServedFile(served.Path() + "/" + name, size, static_cast<std::uint32_t>(size));
        auto download = Download(nginx.Url("/" + name), name);
        const DownloadEvents events = RunDownload(*download);
        EXPECT_EQ(events.done, 1);
        EXPECT_EQ(events.errors, 0);
        EXPECT_EQ(events.fileName, download->FileName);
        EXPECT_EQ(events.fileSize, size);
        EXPECT_EQ(FileSha256(download->FileName), FileSha256(served.Path() + "/" + name));
        EXPECT_FALSE(download->Downloading());
        if (size == 0) {
            EXPECT_TRUE(events.progress.empty());  // no read delivered data
        } else {
            ASSERT_FALSE(events.progress.empty());
            // The last event must report total and received bytes as equal; for the second size
            // that is the pair (1023, 1023).
            EXPECT_EQ(events.progress.back(), std::make_pair(size, size));
            // Received counts must grow strictly, so an event that repeats a count fails. The loop
            // starts at 1 because the first event has nothing before it.
            for (std::size_t i = 1; i < events.progress.size(); ++i)
                EXPECT_GT(events.progress[i].second, events.progress[i - 1].second);
        }
    }
}

TEST_F(HttpDownloadTest, AddressesWithoutSchemeOrInAnyCaseUseTheWrittenPort) {
    WriteServedFile(served.Path() + "/f.zip", 4096);
    // The port has to survive the splitting of the address: without a scheme, the colon before the
    // port must not be taken for the end of one.
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(nginx.Port());
    for (const std::string& url : {hostAndPort + "/f.zip", "HTTP://" + hostAndPort + "/f.zip"}) {
        SCOPED_TRACE(url);
        auto download = Download(url);
        EXPECT_EQ(RunDownload(*download).done, 1);
        EXPECT_EQ(FileSha256(download->FileName), FileSha256(served.Path() + "/f.zip"));
    }
}

TEST_F(HttpDownloadTest, FailuresRaiseOnlyOnErrorAndNonSuccessStatusesAreNeverSaved) {
    struct Case {
        const char* what;
        std::string url;
        // The value goes straight into ExpectedSize; -1 is used by the cases that announce no size
        // beforehand.
        std::int64_t expectedSize = -1;
        // Null means that any non-empty error text will do; otherwise the text must match exactly.
        const char* reason = nullptr;  // where it matters which limit struck
    };
    const Case cases[] = {
        {"404 page with its length", nginx.Url("/missing.zip")},
        {"server error", faults.Url("/status?code=500")},
        {"cut body", faults.Url("/cut")},
        {"stalled body", faults.Url("/stall")},
        {"no Content-Length", faults.Url("/flood?mib=1")},
        // A GiB: WinInet swallows 64 MiB of them in under two seconds, and the stream must
        // outlast its stall window (the server stops when the client goes).
        {"endless interim replies", faults.Url("/interims?mib=1024"), -1, "reply head too long"},
#ifndef _WIN32
        // Known beforehand, the size lets a chunked body in: "ok", then trailers without end.
        // (WinInet ends the body at its last chunk and never reads them.)
        {"endless trailers", faults.Url("/trailers"), 2, "reply head too long"},
#endif
        {"unknown host", "http://no-such-host.invalid/r.zip"},
        {"refused port", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/r.zip"},
        {"no path", "127.0.0.1"},
        {"other scheme", "ftp://127.0.0.1/r.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto download = Download(c.url);
        // One second keeps the stalled body from holding up the test, and leaves ample room below
        // the 20 second bound that each case must meet.
        download->StallTimeout = std::chrono::seconds(1);
        download->ExpectedSize = c.expectedSize;
        const auto start = Clock::now();
        const DownloadEvents events = RunDownload(*download);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(events.done, 0);
        // Exactly one error is expected, so a failure reported twice is caught as well as one that
        // is not reported.
        EXPECT_EQ(events.errors, 1);
        EXPECT_FALSE(download->ErrorText().empty());
#ifndef _WIN32
        // WinInet swallows interim replies itself: there they end by the low-speed limit.
        if (c.reason) {
            EXPECT_EQ(download->ErrorText(), c.reason);
        }
#endif
        EXPECT_FALSE(download->Downloading());
    }
    // Neither the 404 page nor the 500 page was written as the file.
    EXPECT_NE(ReadFile(local.Path() + "/out.bin"), "status body");
}

TEST_F(HttpDownloadTest, RetriesContinueWithRangeRequestsAndStopWhereTheyShould) {
    // Cut twice, then whole: two retries bring the file in three parts.
    auto download = Download(faults.Url("/flaky/a?size=300000&cuts=2&at=100000"));
    // The body is cut after 100000 and 200000 bytes, so the first request and two retries are just
    // enough to fetch all 300000.
    download->Number_of_Retries = 2;
    DownloadEvents events = RunDownload(*download);
    ASSERT_EQ(events.done, 1) << download->ErrorText();
    std::string expected(300000, '\0');
    // This rebuilds the body the fault server sends. Since 100000 % 251 is 102, a part written
    // 100000 bytes away from its place would not match the pattern.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i % 251);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 300000 bytes.
    EXPECT_TRUE(ReadFile(download->FileName) == expected);
    // The log holds request lines and Range headers in order. The first request has no Range line,
    // and each later one asks from the byte where the previous part ended.
    EXPECT_EQ(faults.RequestLines(), (std::vector<std::string>{
                                         "GET /flaky/a?size=300000&cuts=2&at=100000 HTTP/1.1",
                                         "GET /flaky/a?size=300000&cuts=2&at=100000 HTTP/1.1",
                                         "Range: bytes=100000-",
                                         "GET /flaky/a?size=300000&cuts=2&at=100000 HTTP/1.1",
                                         "Range: bytes=200000-",
                                     }));

    // One retry is not enough for two cuts; a 5xx is retried, a 4xx never.
    struct Case {
        std::string path;
        int retries;
        // This counts the first attempt too: two retries of a 503 make three requests, while a 404
        // stays at one.
        std::size_t requests;
    };
    const Case cases[] = {
        {"/flaky/b?size=300000&cuts=2&at=100000", 1, 2},
        {"/status?code=503", 2, 3},
        {"/status?code=404", 2, 1},
    };
    // Range headers appear in the same log, so only lines starting with GET are counted.
    const auto requestsSoFar = [&] {
        std::size_t requests = 0;
        for (const std::string& line : faults.RequestLines())
            requests += line.starts_with("GET ") ? 1 : 0;
        return requests;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The log keeps growing during the test and already holds the three requests of the flaky
        // download above, so each case compares the difference.
        const std::size_t before = requestsSoFar();
        auto failing = Download(faults.Url(c.path));
        failing->Number_of_Retries = c.retries;
        EXPECT_EQ(RunDownload(*failing).errors, 1);
        EXPECT_EQ(requestsSoFar() - before, c.requests);
    }
}

TEST_F(HttpDownloadTest, TheHashOfAFileThatArrivesInPartsIsCheckedWhole) {
    // Cuts that fall inside the component's read pieces; the hash runs beside the receive.
    std::string body(1000000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
    struct Case {
        std::string name;
        std::string sha256;
        bool done;
    };
    // The wrong digest is a well-formed one, taken over the body without its first byte, so the
    // refusal comes from comparing values and not from a malformed string.
    const Case cases[] = {
        {"right", Sha256HexOf(body), true},
        {"wrong", Sha256HexOf(body.substr(1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cuts fall at 300001 and 600002, so the file arrives as parts of 300001, 300001 and
        // 399998 bytes. A digest that restarted with each attempt, or counted bytes twice, would
        // not match.
        auto download =
            Download(faults.Url("/flaky/" + c.name + "?size=1000000&cuts=2&at=300001"));
        download->Number_of_Retries = 2;
        download->ExpectedSize = static_cast<std::int64_t>(body.size());
        download->ExpectedSha256 = c.sha256;
        const DownloadEvents events = RunDownload(*download);
        EXPECT_EQ(events.done, c.done ? 1 : 0);
        // The complete body is expected on disk in both cases: a digest mismatch withholds the
        // done event and sets the error text, but the file's bytes stay as received.
        EXPECT_TRUE(ReadFile(download->FileName) == body);
        const std::string error =
            c.done ? "" : "the file's SHA-256 is not the one the action list names";
        EXPECT_EQ(download->ErrorText(), error);
    }
}

TEST_F(HttpDownloadTest, RetriesPauseBetweenAttemptsAreCappedAndACancelCutsThePause) {
    // Several downloads share one server log, and the n parameter tells them apart. The match is
    // by prefix, so n=1 would also count n=10; keep the numbers to one digit.
    const auto attemptsOf = [&](const std::string& path) {
        std::size_t requests = 0;
        for (const std::string& line : faults.RequestLines())
            requests += line.starts_with("GET " + path) ? 1 : 0;
        return requests;
    };
    // A retry count of a million asks ten more times, not a million.
    auto capped = Download(faults.Url("/status?code=503&n=1"));
    capped->Number_of_Retries = 1000000;
    // A tiny first pause keeps the ten pauses of this case short.
    capped->FirstRetryPause = std::chrono::milliseconds(1);
    EXPECT_EQ(RunDownload(*capped).errors, 1);
    // The first request is not a retry, so it is added to the cap.
    EXPECT_EQ(attemptsOf("/status?code=503&n=1"), 1u + kMaxRetries);

    // Two retries wait at least three quarters of 100 + 200 ms between them.
    auto paced = Download(faults.Url("/status?code=503&n=2"));
    paced->Number_of_Retries = 2;
    paced->FirstRetryPause = std::chrono::milliseconds(100);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunDownload(*paced).errors, 1);
    // The lower bound is three quarters of 300 ms, which is 225 ms. There is no upper bound,
    // because a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(225));
    EXPECT_EQ(attemptsOf("/status?code=503&n=2"), 3u);

    // A cancel during a long pause ends the worker without waiting for the pause.
    auto waiting = Download(faults.Url("/status?code=503&n=3"));
    waiting->Number_of_Retries = 5;
    waiting->FirstRetryPause = std::chrono::hours(1);
    // RunDownload would set WaitThread and stay until the end, so the start is made directly to
    // leave the test free to cancel.
    waiting->StartDownload();
    // The server's log shows that the first attempt was made; cancelling earlier could end the
    // download before any request, and the count below would then be 0.
    WaitUntil([&] { return attemptsOf("/status?code=503&n=3") > 0; });
    waiting->CancelDownload();
    // With a first pause of an hour, the worker can end in reasonable time only if the cancel
    // interrupts the pause.
    MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    EXPECT_EQ(attemptsOf("/status?code=503&n=3"), 1u);
}

TEST_F(HttpDownloadTest, A407WithoutAConfiguredProxyFailsWithoutAskingTheUser) {
    auto download = Download(faults.Url("/status?code=407"));
    bool asked = false;
    // The handler returns no credentials, so even if it were called the download could not
    // continue; the flag records whether it was.
    download->OnCredentials = [&](const DownloadAuthRequest&) {
        asked = true;
        return std::optional<DownloadCredentials>();
    };
    EXPECT_EQ(RunDownload(*download).errors, 1);
    EXPECT_FALSE(asked);
    EXPECT_NE(download->ErrorText().find("no proxy is configured"), std::string::npos)
        << download->ErrorText();
}

TEST_F(HttpDownloadTest, CancelEndsAtOnceWithoutAnEvent) {
    auto download = Download(faults.Url("/slow?pieces=40&pause=100&piece=0123456789"));
    bool progressed = false;
    // Done and error share one counter, as neither may be raised after a cancel.
    int events = 0;
    download->OnProgress = [&](THTTPDownload&, std::int64_t, std::int64_t) { progressed = true; };
    download->OnDoneFile = [&](THTTPDownload&, const std::string&, std::int64_t) { ++events; };
    download->OnError = [&](THTTPDownload&) { ++events; };
    download->StartDownload();
    download->StartDownload();  // ignored while running
    // Waiting for the first progress ensures that the cancel strikes while the body is arriving,
    // not before the connection is made.
    MainThreadQueue::WaitUntil([&] { return progressed; });
    const auto start = Clock::now();
    download->CancelDownload();
    // The cancel is a request to the worker, so the test waits for Downloading to turn false and
    // measures the time up to that point.
    MainThreadQueue::WaitUntil([&] { return !download->Downloading(); });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(events, 0);
    // A single request line shows that the second StartDownload above did not begin another
    // transfer.
    EXPECT_EQ(faults.RequestLines().size(), 1u);
}

TEST_F(HttpDownloadTest, DestroyingTheComponentMidDownloadLeavesTheWorkerToEndAlone) {
    // Both variables live outside the loop because the handlers hold references to them, and a
    // worker can still be running after its component and its round of the loop are gone.
    int events = 0;
    bool progressed = false;
    // The component is destroyed once while the download is simply running and once right after a
    // cancel, since the worker must cope with both.
    for (const bool cancelFirst : {false, true}) {
        auto download = Download(faults.Url("/slow?pieces=40&pause=100&piece=0123456789"));
        download->OnProgress = [&](THTTPDownload&, std::int64_t, std::int64_t) {
            progressed = true;
        };
        download->OnDoneFile = [&](THTTPDownload&, const std::string&, std::int64_t) { ++events; };
        download->OnError = [&](THTTPDownload&) { ++events; };
        // Without this reset the second round would see the first round's progress and destroy its
        // component before its own body had begun to arrive.
        progressed = false;
        download->StartDownload();
        MainThreadQueue::WaitUntil([&] { return progressed; });
        if (cancelFirst) download->CancelDownload();
        download.reset();  // the worker is still in a read
    }
    const auto start = Clock::now();
    // The components no longer exist, so the static count of workers is what remains to ask; it
    // must fall to zero for both rounds together.
    MainThreadQueue::WaitUntil([] { return THTTPDownload::LiveWorkers() == 0; });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(events, 0);
}

TEST_F(HttpDownloadTest, ProxyCredentialsGoToTheProxyAndNeverToTheServer) {
    TinyProxy proxy("warden", "s3cret");
    WriteServedFile(served.Path() + "/r.zip", 100000);

    auto download = Download(nginx.Url("/r.zip"));
    // This replaces the Direct access set by the fixture's helper, without which the proxy address
    // would go unused.
    download->Network.access = HttpAccess::NamedProxy;
    download->Network.proxy = proxy.Address();
    download->Network.proxyUser = "warden";
    download->Network.proxyPassword = "s3cret";
    EXPECT_EQ(RunDownload(*download).done, 1) << download->ErrorText();
    EXPECT_EQ(FileSha256(download->FileName), FileSha256(served.Path() + "/r.zip"));

    // Without them the proxy's 407 asks the user; what the user types goes to the proxy.
    auto prompted = Download(nginx.Url("/r.zip"), "prompted.zip");
    // No proxy user or password is set here, so the proxy's refusal has to lead to the credentials
    // handler.
    prompted->Network.access = HttpAccess::NamedProxy;
    prompted->Network.proxy = proxy.Address();
    std::vector<DownloadAuthRequest> asked;
    prompted->OnCredentials = [&](const DownloadAuthRequest& request) {
        asked.push_back(request);
        return std::optional<DownloadCredentials>({"warden", "s3cret"});
    };
    EXPECT_EQ(RunDownload(*prompted).done, 1) << prompted->ErrorText();
    // One question is enough when the answer is right; a second would mean that the typed
    // credentials were not used or not accepted.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].proxy);
    // The prompt must name the proxy and not the server from the URL, so the user knows whose
    // password is wanted.
    EXPECT_EQ(asked[0].host, proxy.Address());

    // Each dash is a request that reached nginx without an Authorization header. There are two
    // although the prompted download asked the proxy twice, because the proxy answered the first
    // attempt itself with 407.
    EXPECT_EQ(nginx.Authorizations(2), (std::vector<std::string>{"-", "-"}));
}

TEST_F(HttpDownloadTest, AServerAskingForCredentialsGetsWhatTheUserTyped) {
    // The folder can be made after nginx has started, since nginx looks files up when a request
    // comes.
    fs::create_directory(served.Path() + "/private");
    WriteServedFile(served.Path() + "/private/r.zip", 70000);

    std::vector<DownloadAuthRequest> asked;
    auto download = Download(nginx.Url("/private/r.zip"));
    download->OnCredentials = [&](const DownloadAuthRequest& request) {
        asked.push_back(request);
        return std::optional<DownloadCredentials>({"warden", "s3cret"});
    };
    EXPECT_EQ(RunDownload(*download).done, 1) << download->ErrorText();
    EXPECT_EQ(FileSha256(download->FileName), FileSha256(served.Path() + "/private/r.zip"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].proxy);
    // The port belongs to the host shown to the user, as another server could answer on a
    // different port of the same address.
    EXPECT_EQ(asked[0].host, "127.0.0.1:" + std::to_string(nginx.Port()));
    // The realm is the auth_basic text in the configuration that ServeFolder builds, so both must
    // change together.
    EXPECT_EQ(asked[0].realm, "Release files");
    // "warden:s3cret" in base64.
    EXPECT_EQ(nginx.Authorizations(2),
              (std::vector<std::string>{"-", "Basic d2FyZGVuOnMzY3JldA=="}));

    // Cancel in the prompt fails the download.
    auto refused = Download(nginx.Url("/private/r.zip"), "refused.zip");
    // An empty optional stands for Cancel; the download then ends with its error event instead of
    // asking again.
    refused->OnCredentials = [](const DownloadAuthRequest&) {
        return std::optional<DownloadCredentials>();
    };
    const DownloadEvents events = RunDownload(*refused);
    EXPECT_EQ(events.errors, 1);
    EXPECT_EQ(events.done, 0);
}

// The fixture is not used, because nginx needs the certificate and key in its configuration when
// it starts, and they are made in the test itself.
TEST(HttpDownloadTlsTest, HttpsAddressesAreVerifiedAgainstTheSystemsAuthorities) {
    // A server whose certificate no authority signed: the download must refuse it.
    const TempDir dir;
    const std::string cert = PeerPath(dir.Path()) + "/cert.pem";
    const std::string key = PeerPath(dir.Path()) + "/key.pem";
    // The -x509 option makes a self-signed certificate, and -nodes leaves the key without a
    // passphrase, which nginx could not ask for when started by a test.
    ChildProcess openssl({FindProgram("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                          "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.WaitForEnd(kEventPatience));
    // The end of the process alone doesn't show that it succeeded, so the file is checked before
    // nginx is pointed at it.
    ASSERT_TRUE(fs::exists(dir.Path() + "/cert.pem"));
    WriteServedFile(dir.Path() + "/f.zip", 1000);
    NginxServer tls("    ssl on;\n    ssl_certificate " + cert + ";\n    ssl_certificate_key " +
                    key + ";\n    root " + PeerPath(dir.Path()) + ";\n");
    THTTPDownload download;
    download.URL = "https://127.0.0.1:" + std::to_string(tls.Port()) + "/f.zip";
    download.FileName = dir.Path() + "/out.zip";
    download.Network.access = HttpAccess::Direct;
    const DownloadEvents events = RunDownload(download);
    EXPECT_EQ(events.errors, 1);
    EXPECT_EQ(events.done, 0);
    // A refused connection would raise an error too; looking for this word shows that the
    // certificate was the cause.
    EXPECT_NE(download.ErrorText().find("certificate"), std::string::npos) << download.ErrorText();
    // The refusal must come before the target file is created, so not even an empty file may be
    // left.
    EXPECT_FALSE(fs::exists(download.FileName));
}
