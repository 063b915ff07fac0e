// Unit upgradelogfile: the updater's log file (the executable's name with ".log", in its folder),
// to which each upgrade appends its record (upgrade/UpgradeLog.h) and the start-up appends what a
// user needs to learn why nothing happened: a release check that found nothing, a configuration
// file that could not be used. Nothing secret goes in: no user name or password written into a
// server's address.
//
// Main thread; blocking disk access. The file is written readable by its owner only and never
// through a link planted at its path, and stays under kMaxUpgradeLogBytes: the oldest
// records are dropped first. A log that cannot be written is passed over.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxUpgradeLogBytes = 1024 * 1024;

// The log of the installation in `exeDir` (ending in "/").
std::string UpgradeLogPath(const std::string& exeDir);

// The local time as records show it: "2026-12-17 23:37:28".
std::string LogTimestamp();

// Text made one line of the log: line breaks become blanks.
std::string OneLogLine(std::string text);

// Appends one record (lines, the first beginning with "== ") to the log at `path`, without
// user information in addresses, dropping the oldest records to stay within the limit.
void AppendLogRecord(const std::string& path, const std::string& record);

// Appends a record of one note made outside an upgrade (the recovery at start, a release
// check that found nothing) to the log at `path`.
void LogOutsideUpgrade(const std::string& path, const std::string& heading,
                       const std::string& note);

// The log's content after appending `record` to `old`: whole runs (each beginning with a line
// "== ") are dropped from the front until it fits `limit`; a single record over the limit is
// cut at its end.
std::string AppendRecordWithin(const std::string& old, const std::string& record,
                               std::size_t limit);

// The text with the user name and password of every address in it ("http://user:pw@host/")
// left out ("http://host/").
std::string WithoutUserInfo(std::string text);
