// Downloads one URL into one file with the updater's download component, as the release
// download does (the size and SHA-256 the signed list gives, checked as the bytes arrive), and
// exits 0 when the file arrived whole. Timed from outside by bench/download/run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/HttpDownload.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s URL FILE SIZE SHA256\n", argv[0]);
        return 2;
    }
    THTTPDownload download;
    download.URL = argv[1];
    download.FileName = argv[2];
    download.ExpectedSize = std::strtoll(argv[3], nullptr, 10);
    download.ExpectedSha256 = argv[4];
    download.Network.access = HttpAccess::Direct;  // whatever the environment says
    download.WaitThread = true;
    bool done = false;
    download.OnDoneFile = [&](THTTPDownload&, const std::string&, std::int64_t) { done = true; };
    download.OnError = [&](THTTPDownload& sender) {
        std::fprintf(stderr, "download failed: %s\n", sender.ErrorText().c_str());
    };
    download.StartDownload();
    return done ? 0 : 1;
}
