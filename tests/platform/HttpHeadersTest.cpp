/*
 * Checks on literal strings how a field is found in a raw reply head and how the realm is cut from
 * an authentication challenge.
 */
#include "platform/HttpHeaders.h"

#include <gtest/gtest.h>

TEST(HttpHeaders, FindsTheFirstFieldOfANameInAnyCase) {
    const std::string block =
        "HTTP/1.1 206 Partial: yes\r\ncontent-LENGTH:  50 \r\nContent-Range: bytes 250-299/300\r\n"
        "Content-Length: 99\r\nX-Empty:\r\n\r\n";
    // Two fields match; the first wins, trimmed of its blanks, so 50 and not 99.
    EXPECT_EQ(FindHttpHeader(block, "Content-Length"), "50");
    EXPECT_EQ(FindHttpHeader(block, "content-range"), "bytes 250-299/300");
    EXPECT_EQ(FindHttpHeader(block, "X-Empty"), "");
    EXPECT_EQ(FindHttpHeader(block, "Location"), std::nullopt);
    // The status line has a colon too but is no field, so "yes" must not come back.
    EXPECT_EQ(FindHttpHeader(block, "HTTP/1.1 206 Partial"), std::nullopt);
    EXPECT_EQ(FindHttpHeader("Location: /a\nServer: x", "server"), "x");  // bare line feeds
}

TEST(HttpHeaders, TakesTheRealmOfAChallenge) {
    EXPECT_EQ(AuthRealmOf("Basic realm=\"Release files\""), "Release files");
    EXPECT_EQ(AuthRealmOf("Basic REALM=\"a, b\", charset=\"UTF-8\""), "a, b");
    EXPECT_EQ(AuthRealmOf("Basic realm=plain, charset=x"), "plain");
    EXPECT_EQ(AuthRealmOf("Negotiate"), "");
}
