// Reading what tests/support/ProcessRecorder.cpp wrote: one record per start, appended.
#pragma once

#include <chrono>
#include <string>

#include "TestFiles.h"
#include "WaitUntil.h"

// The records in `path` once the first has appeared, or empty after `patience`.
inline std::string WaitForLaunchRecord(const std::string& path,
                                       std::chrono::milliseconds patience = kEventPatience) {
    std::string records;
    WaitUntil([&] { return !(records = ReadFile(path)).empty(); }, patience);
    return records;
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
