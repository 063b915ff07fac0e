/*
 * Checks the pure string steps between a URL and a request: splitting it, escaping it, picking a
 * proxy and resolving a redirect. The tests share no state and need no network.
 */
#include "platform/HttpUrl.h"

#include <gtest/gtest.h>

TEST(HttpUrl, SplitsOriginPathAndQueryKeepingNumberSigns) {
    struct Case {
        const char* url;
        const char* origin;
        const char* path;
        const char* query;  // nullptr: no query
    };
    // The query starts at the first question mark, so A#B?C stays whole inside it; an absent path
    // becomes a slash.
    const Case cases[] = {
        {"http://h", "http://h", "/", nullptr},
        {"HTTP://h:81/a/b", "HTTP://h:81", "/a/b", nullptr},
        {"http://h?x=1", "http://h", "/", "x=1"},
        {"http://h/u.php?request=1&appli_name=A#B?C", "http://h", "/u.php",
         "request=1&appli_name=A#B?C"},
        {"http://h/a#b", "http://h", "/a#b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = SplitHttpUrl(c.url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->origin, c.origin);
        EXPECT_EQ(parts->path, c.path);
        EXPECT_EQ(parts->query.has_value(), c.query != nullptr);
        if (c.query) {
            EXPECT_EQ(*parts->query, c.query);
        }
    }
    // The first three have no scheme, the last two no host.
    for (const char* bad : {"", "?request=1", "/path", "http://", "http:///x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SplitHttpUrl(bad));
    }
}

TEST(HttpUrl, EncodesOnlyWhatCannotStandInARequestLine) {
    // The %20 already there stays as it is; escaping its percent sign would give %2520.
    EXPECT_EQ(EncodeForRequestLine("A b&c#d%20~"), "A%20b&c#d%20~");
    EXPECT_EQ(EncodeForRequestLine(std::string("\x01\t\x7f\x80\xff", 5)), "%01%09%7F%80%FF");
}

TEST(HttpUrl, PicksTheProxyForTheScheme) {
    EXPECT_EQ(ProxyForScheme("p:3128", "http"), "p:3128");
    EXPECT_EQ(ProxyForScheme("http=p:1 https=q:2", "https"), "q:2");
    EXPECT_EQ(ProxyForScheme("ftp=f:1;http=p:1", "HTTP"), "p:1");
    EXPECT_EQ(ProxyForScheme("http=p:1", "https"), "");
    EXPECT_EQ(ProxyForScheme("", "http"), "");
}

TEST(HttpUrl, ResolvesRedirectLocationsAgainstTheUrlThatWasAsked) {
    const std::string base = "http://h:81/a/b.php?x=1";
    struct Case {
        const char* location;
        const char* url;
    };
    // A relative path replaces the base's b.php?x=1, dot segments kept, while a lone query
    // replaces only x=1; c:d counts as absolute, c being its scheme.
    const Case cases[] = {
        {"https://other/c", "https://other/c"},
        {"FTP://f/x", "FTP://f/x"},
        {"//other:82/c", "http://other:82/c"},
        {"/c?y=2", "http://h:81/c?y=2"},
        {"?y=2", "http://h:81/a/b.php?y=2"},
        {"c/../d", "http://h:81/a/c/../d"},
        {"c:d", "c:d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(ResolveLocation(base, c.location), c.url);
    }
    // A base without an origin resolves nothing, even for a rooted location.
    EXPECT_EQ(ResolveLocation("/relative", "/c"), "");
}
