// Opening sessions from the settings: the probe is made only through a named proxy.
#include "updateclient/InternetSession.h"

#include "UpdateServerFixture.h"

namespace {

class InternetSessionTest : public UpdateServerFixture {};

}  // namespace

TEST_F(InternetSessionTest, DirectAndPreconfiguredSessionsMakeNoProbe) {
    // All three ways of access have to give a session, since each pass expects a true result; the
    // probe count is taken once, after the last of them.
    for (HttpAccess openType :
         {HttpAccess::Preconfigured, HttpAccess::Direct, HttpAccess::PreconfiguredNoAuto}) {
        UpdaterState.OpenType = openType;
        EXPECT_TRUE(OpenInternetSession(NetworkSettingsOf(UpdaterState), ProbeUrl()));
    }
    EXPECT_EQ(RequestsTo("/probe", 0), 0u);
}

TEST_F(InternetSessionTest, NamedProxyWithoutProxyServerIsRefusedWithoutProbe) {
    UpdaterState.OpenType = HttpAccess::NamedProxy;
    // A named proxy without an address fails at opening. The result is empty and no probe goes
    // out, so a caller has to test it before use.
    EXPECT_FALSE(OpenInternetSession(NetworkSettingsOf(UpdaterState), ProbeUrl()));
    EXPECT_EQ(RequestsTo("/probe", 0), 0u);
}

TEST_F(InternetSessionTest, NamedProxyProbesOncePerSessionWhateverTheAnswer) {
    TinyProxy proxy("warden", "secret");
    UpdaterState.OpenType = HttpAccess::NamedProxy;
    // The address carries the "http=" prefix here, while the release check's proxy test writes a
    // bare address into its settings.
    UpdaterState.ProxyServer = "http=" + proxy.Address();
    UpdaterState.ProxyLogin = "warden";
    UpdaterState.ProxyPassword = "secret";
    auto first = OpenInternetSession(NetworkSettingsOf(UpdaterState), ProbeUrl());
    auto second = OpenInternetSession(NetworkSettingsOf(UpdaterState), nginx.Url("/probe-missing"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // The blank and "HTTP" after the path end the match there, so the request line for
    // /probe-missing cannot be counted as a second /probe.
    EXPECT_EQ(RequestsTo("/probe HTTP", 1), 1u);
    EXPECT_EQ(RequestsTo("/probe-missing", 1), 1u);
    auto request = first->OpenUrl(nginx.Url("/s2/update.php"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Status(), 200);
}

TEST(ProbeStatusTest, OnlyAnOpenedRequestWithStatus200IsOK) {
    FaultServer server;
    HttpSessionSettings settings;
    settings.network.access = HttpAccess::Direct;
    auto session = HttpSession::Open(settings);
    // The request returned by OpenUrl is a temporary that lives to the end of the full expression,
    // long enough for the raw pointer from get().
    EXPECT_TRUE(ProbeStatusIsOK(session->OpenUrl(server.Url("/hello")).get()));
    // Status 201 also means success in HTTP, yet it is refused: the rule is exactly 200, not the
    // whole 2xx range.
    EXPECT_FALSE(ProbeStatusIsOK(session->OpenUrl(server.Url("/status?code=201")).get()));
    EXPECT_FALSE(ProbeStatusIsOK(nullptr));
}
