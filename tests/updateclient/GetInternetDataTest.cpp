// The background fetch against the fault server: bodies and their absence, time limit, slow bodies.
#include "updateclient/GetInternetData.h"

#include <gtest/gtest.h>

#include <chrono>

#include "TestPeers.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<HttpSession> DirectSession() {
    HttpSessionSettings settings;
    settings.agent = "rw-test";
    settings.network.access = HttpAccess::Direct;
    return HttpSession::Open(settings);
}

// googletest builds a new fixture for each test, so a session closed by one test does not reach
// the next, and the server's request lines come from the running test alone.
class GetInternetDataTest : public ::testing::Test {
  protected:
    // The body of `url`; a missing body comes with its reason.
    static std::optional<std::string> FetchOnce(TGetInternetData& fetch, const std::string& url) {
        const FetchReply reply = fetch.FetchAndWait(url);
        // Exactly one of the two is present: a body, even an empty one, comes without a failure
        // text, and a missing body must explain itself.
        EXPECT_EQ(reply.Body.has_value(), reply.Failure.empty()) << reply.Failure;
        return reply.Body;
    }

    FaultServer server;
    std::shared_ptr<HttpSession> session = DirectSession();
};

}  // namespace

TEST_F(GetInternetDataTest, EachFetchReturnsItsOwnBody) {
    TGetInternetData fetch(session, 5);
    EXPECT_EQ(FetchOnce(fetch, server.Url("/hello")), "ok");
    // The empty reply between two filled ones would show text left over from the fetch before.
    EXPECT_EQ(FetchOnce(fetch, server.Url("/empty")), "");
    EXPECT_EQ(FetchOnce(fetch, server.Url("/hello")), "ok");
}

TEST_F(GetInternetDataTest, EmptyAnswerIsAnEmptyBodyAndBrokenOnesAreNone) {
    TGetInternetData fetch(session, 5);
    EXPECT_EQ(FetchOnce(fetch, server.Url("/empty")), "");
    EXPECT_EQ(FetchOnce(fetch, server.Url("/cut")), std::nullopt);
}

TEST_F(GetInternetDataTest, ReplyBeyondSixteenMebibytesIsNoAnswer) {
    TGetInternetData fetch(session, 5);
    EXPECT_EQ(FetchOnce(fetch, server.Url("/flood?mib=64")), std::nullopt);
    // The limit itself is still allowed: a body of exactly 16 MiB, 16777216 bytes, arrives whole.
    const auto exact = FetchOnce(fetch, server.Url("/flood?mib=16"));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 16u * 1024 * 1024);
}

TEST_F(GetInternetDataTest, OtherStatusGivesNoBodyAndKeepsTheSessionUsable) {
    TGetInternetData fetch(session, 5);
    EXPECT_EQ(FetchOnce(fetch, server.Url("/status?code=404")), std::nullopt);
    // A 404 is a complete answer from a working server, so unlike a timeout it leaves the session
    // open.
    EXPECT_FALSE(session->IsClosed());
    EXPECT_EQ(FetchOnce(fetch, server.Url("/hello")), "ok");
}

TEST_F(GetInternetDataTest, LateAnswerEndsAtTheTimeLimitAndClosesTheSession) {
    TGetInternetData fetch(session, 1);
    const auto start = Clock::now();
    EXPECT_EQ(FetchOnce(fetch, server.Url("/late?delay=8")), std::nullopt);
    // The bound lies between the 1 s limit and the 8 s delay, so passing it means the limit ended
    // the wait and not the answer.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(session->IsClosed());

    // Later fetches on the closed session fail at once without contacting anyone.
    EXPECT_EQ(FetchOnce(fetch, server.Url("/hello")), std::nullopt);
    // The one line is the /late request; the /hello after it never reached the server.
    EXPECT_EQ(server.RequestLines().size(), 1u);
}

TEST_F(GetInternetDataTest, FailedOpenClosesTheSession) {
    TGetInternetData fetch(session, 5);
    // The .invalid domain is reserved and never resolves, so the fetch fails before there is any
    // server to answer.
    EXPECT_EQ(FetchOnce(fetch, "http://update-server.invalid/u"), std::nullopt);
    EXPECT_TRUE(session->IsClosed());
}

TEST_F(GetInternetDataTest, SlowBodyIsReadWholePastTheTimeLimit) {
    TGetInternetData fetch(session, 1);
    // Six pieces with 300 ms pauses take at least 1.5 s, more than the 1 s limit, yet each single
    // wait stays below it. The limit therefore must not be applied to the body as a whole.
    EXPECT_EQ(FetchOnce(fetch, server.Url("/slow?pieces=6&pause=300&piece=ab")), "abababababab");
    EXPECT_FALSE(session->IsClosed());
}

TEST_F(GetInternetDataTest, DrippingBodyEndsAtTheReplyDeadlineWithNone) {
    // One byte every 200 ms: 8 s for the whole body, past a 2 s deadline.
    TGetInternetData fetch(session, 5, std::chrono::seconds(2));
    const auto start = Clock::now();
    EXPECT_EQ(FetchOnce(fetch, server.Url("/drip?length=40&pause=200")), std::nullopt);
    const auto elapsed = Clock::now() - start;
    // The lower bound, with 100 ms of slack, rules out an early failure; the upper one rules out
    // waiting the 8 s for the whole body.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));

    // The session stays usable: the next server or request can still be asked.
    EXPECT_FALSE(session->IsClosed());
    EXPECT_EQ(FetchOnce(fetch, server.Url("/hello")), "ok");
}

TEST_F(GetInternetDataTest, NegativeLimitMeansNoDeadline) {
    // Were -1 taken as a limit already expired, this answer, which comes a second late, would be
    // lost.
    TGetInternetData fetch(session, -1);
    EXPECT_EQ(FetchOnce(fetch, server.Url("/late?delay=1")), "late");
    EXPECT_FALSE(session->IsClosed());
}

TEST_F(GetInternetDataTest, NullSessionDeliversNone) {
    TGetInternetData fetch(nullptr, 5);
    // FetchOnce also checks here that the missing body comes with a reason, so a null session is
    // reported like other failures.
    EXPECT_EQ(FetchOnce(fetch, server.Url("/hello")), std::nullopt);
    EXPECT_TRUE(server.RequestLines().empty());
}
