// Reading what tests/support/ProcessRecorder.cpp wrote: one record per start, appended.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// The records in `path` once the first has appeared, or empty after `patience`.
inline std::string WaitForLaunchRecord(
    const std::string& path, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) > 0 && !error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// How many starts the records hold: each record has exactly one "cwd=" line.
inline size_t CountLaunches(const std::string& records) {
    size_t count = 0;
    for (size_t at = records.find("cwd="); at != std::string::npos;
         at = records.find("cwd=", at + 1))
        if (at == 0 || records[at - 1] == '\n') ++count;
    return count;
}

// Time a detached start may take to show up: a test that expects no start waits this long.
inline constexpr std::chrono::milliseconds kLateLaunchPatience{500};
