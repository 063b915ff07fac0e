// How the download component splits an address: a table, no network.
#include <gtest/gtest.h>

#include "download/HttpDownload.h"

TEST(DownloadUrl, SplitsSchemeHostAndPathAndRefusesWhatItCannotFetch) {
    struct Case {
        const char* url;
        DownloadUrlParts parts;
    };
    const Case cases[] = {
        {"HTTP://Example/dir/file.zip", {"http", "Example", "/dir/file.zip"}},
        {"host/file.zip", {"http", "host", "/file.zip"}},
        {"host:8080/f", {"http", "host:8080", "/f"}},
        {"https://host/f", {"https", "host", "/f"}},
        // No host: nothing after it names a file, or a scheme the component does not speak.
        {"host", {"http", "", "host"}},
        {"ftp://host/f", {"http", "", "ftp://host/f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const DownloadUrlParts split = SplitUrl(c.url);
        EXPECT_EQ(split.scheme, c.parts.scheme);
        EXPECT_EQ(split.host, c.parts.host);
        EXPECT_EQ(split.path, c.parts.path);
    }
}
