// The update server's protocol: request addresses, the release check's reply and the order
// of versions. Pure tables.
#include "updateclient/UpdateProtocol.h"

#include <gtest/gtest.h>

namespace {

// The version is passed for every request but appears in requests 2 and 3 only. Blanks and "&"
// stay as they are in the address built here; the blank turns into %20 later, as the release
// check's test shows.
TEST(UpdateProtocol, RequestAddressesNameTheRequestTheApplicationAndItsVersionUnencoded) {
    struct Case {
        UpdateRequest request;
        const char* url;
    };
    const Case cases[] = {
        {UpdateRequest::Release,
         "http://up.example:8080/cgi/update.php?request=1&appli_name=My App&Co"},
        {UpdateRequest::Description,
         "http://up.example:8080/cgi/update.php?request=2&appli_name=My App&Co"
         "&appli_version=1.0 beta"},
        {UpdateRequest::ActionList,
         "http://up.example:8080/cgi/update.php?request=3&appli_name=My App&Co"
         "&appli_version=1.0 beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UpdateRequestUrl("http://up.example:8080", "/cgi/update.php", c.request,
                                   "My App&Co", "1.0 beta"),
                  c.url);
    }
}

TEST(UpdateProtocol, OnlyAChannelOtherThanStableIsNamed) {
    EXPECT_EQ(UpdateRequestUrl("http://u", "/up", UpdateRequest::Release, "A", {}, "beta"),
              "http://u/up?request=1&appli_name=A&channel=beta");
    EXPECT_EQ(UpdateRequestUrl("http://u", "/up", UpdateRequest::ActionList, "A", "1.0", "beta"),
              "http://u/up?request=3&appli_name=A&appli_version=1.0&channel=beta");
    // An empty channel and the name "stable" mean the same and add nothing, so the address equals
    // the one built without a channel.
    for (const std::string stable : {"", "stable"})
        EXPECT_EQ(UpdateRequestUrl("http://u", "/up", UpdateRequest::Release, "A", {}, stable),
                  "http://u/up?request=1&appli_name=A");
}

TEST(UpdateProtocol, TheReleaseReplySplitsAtItsFirstSemicolon) {
    struct Case {
        const char* body;
        const char* version;
        const char* date;
    };
    // Only the first semicolon separates: "2.0;a;b" keeps "a;b" as its date. A semicolon at the
    // very start gives an empty version with a date, and an empty body gives two empty values.
    const Case cases[] = {
        {"2.0;03/01/2008", "2.0", "03/01/2008"},
        {"2.0;a;b", "2.0", "a;b"},
        {";03/01/2008", "", "03/01/2008"},
        {"2.0", "", "2.0"},  // no ";": no version at all
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ReleaseReply reply = ParseReleaseReply(c.body);
        EXPECT_EQ(reply.Version, c.version);
        EXPECT_EQ(reply.Date, c.date);
    }
    // What the writer produces has to be readable by the parser, so both must agree on the
    // separator.
    EXPECT_EQ(ParseReleaseReply(ReleaseReplyText("1.2", "today")).Version, "1.2");
}

TEST(UpdateProtocol, NewerComparesBytesNotNumbers) {
    struct Case {
        const char* release;
        const char* installed;
        bool newer;
    };
    // The first differing byte decides: "1.10" loses to "1.9" because '1' is below '9', and "a"
    // (97) beats "B" (66). Bytes count as unsigned, so 0xE9 is 233 and above 'z' (122); as a
    // signed char it would be -23. If one text begins with the other, the longer one is newer,
    // which makes any version newer than an empty one.
    const Case cases[] = {
        {"1.1", "1.0", true},  {"1.10", "1.9", false},  {"1.0.1", "1.0", true},
        {"1.0", "1.0", false}, {"1.0", "1.0.1", false}, {"a", "B", true},
        {"\xe9", "z", true},   {"1.0", "", true},       {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.release) + " vs " + c.installed);
        EXPECT_EQ(IsNewerRelease(c.release, c.installed), c.newer);
    }
}

TEST(UpdateProtocol, AVersionIsAtMost64BytesOfPrintableText) {
    // The limit of 64 bytes is inclusive. The text with a zero byte is given its length of 4,
    // since the constructor would otherwise stop at that byte, and its literal is split so that
    // the 2 is not read as part of the octal escape.
    const std::pair<std::string, bool> cases[] = {
        {"1.2", true},
        {std::string(64, '9'), true},
        {"2.0 b\xe9ta", true},  // bytes above 127 are text in some code page
        {std::string(65, '9'), false},
        {"1.2\x1b[31m", false},
        {std::string("1.\0" "2", 4), false},
        {"1.2\x7f", false},
    };
    for (const auto& [version, fine] : cases) {
        SCOPED_TRACE(version.size());
        // An empty fault text means the version is fine; otherwise the text tells what is wrong
        // and is printed when the expectation fails.
        EXPECT_EQ(ReleaseVersionFault(version).empty(), fine) << ReleaseVersionFault(version);
    }
}

}  // namespace
