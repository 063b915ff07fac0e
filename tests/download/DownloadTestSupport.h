// Helpers of the download tests: served files with known content, their digests, and a
// download run to its end with its events recorded.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestPeers.h"
#include "download/HttpDownload.h"
#include "platform/Sha256.h"

// Writes `size` bytes that differ from file to file (seeded) and from block to block.
inline void WriteServedFile(const std::string& path, std::int64_t size, std::uint32_t seed = 1) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::int64_t left = size; left > 0;) {
        for (char& c : block) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        const auto count = static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size()));
        out.write(block.data(), count);
        left -= count;
    }
}

// The SHA-256 of a file's bytes in hex; that of nothing when it does not exist.
inline std::string FileSha256(const std::string& path) {
    const std::optional<Sha256FileDigest> digest = Sha256OfFile(path);
    return digest ? digest->hex : Sha256HexOf("", 0);
}

// What a download raised, in order.
struct DownloadEvents {
    int done = 0;
    int errors = 0;
    std::string fileName;
    std::int64_t fileSize = -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;  // (total, readed)
};

// Runs `download` to its end (WaitThread) and records its events.
inline DownloadEvents RunDownload(THTTPDownload& download) {
    DownloadEvents events;
    download.OnProgress = [&](THTTPDownload&, std::int64_t total, std::int64_t readed) {
        events.progress.emplace_back(total, readed);
    };
    download.OnDoneFile = [&](THTTPDownload&, const std::string& name, std::int64_t size) {
        ++events.done;
        events.fileName = name;
        events.fileSize = size;
    };
    download.OnError = [&](THTTPDownload&) { ++events.errors; };
    download.WaitThread = true;
    download.StartDownload();
    return events;
}
