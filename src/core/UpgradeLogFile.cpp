/*
 * Keeps a text log by rewriting it whole: an append reads the old text, strips user information
 * from the new record, joins the two within the size limit and replaces the file.
 * LogOutsideUpgrade only shapes a record and hands it to AppendLogRecord. No state stays in memory
 * between calls.
 */
#include "core/UpgradeLogFile.h"

#include <ctime>
#include <exception>

#include "core/Folders.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"

std::string UpgradeLogPath(const std::string& exeDir) {
    return exeDir + ExeFileNameWithExtension(".log");
}

std::string LogTimestamp() {
    const std::tm local = LocalTimeOf(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Text from the server may hold line breaks; each note stays one line of the log.
std::string OneLogLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string WithoutUserInfo(std::string text) {
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        at += 3;
        const std::size_t end = text.find_first_of("/?# \t\r\n", at);
        const std::size_t authority = (end == std::string::npos ? text.size() : end) - at;
        const std::size_t userInfo = text.rfind('@', at + authority);
        if (userInfo != std::string::npos && userInfo >= at) text.erase(at, userInfo + 1 - at);
    }
    return text;
}

void AppendLogRecord(const std::string& path, const std::string& record) {
    try {
        const std::string old = ReadOwnFile(path).value_or(std::string());
        ReplaceOwnFile(path, AppendRecordWithin(old, WithoutUserInfo(record), kMaxUpgradeLogBytes));
    } catch (const std::exception&) {
        // What the log is for must not fail because the log cannot be written.
    }
}

void LogOutsideUpgrade(const std::string& path, const std::string& heading,
                       const std::string& note) {
    // Blanked line breaks keep a note from starting a line with "== ", which would pass for a new
    // record.
    AppendLogRecord(path, "== " + LogTimestamp() + "  " + OneLogLine(heading) + "\n   - " +
                              OneLogLine(note) + "\n");
}

std::string AppendRecordWithin(const std::string& old, const std::string& record,
                               std::size_t limit) {
    if (record.size() >= limit) return record.substr(0, limit);
    size_t start = 0;
    // The record alone is below the limit here, so dropping all old text is enough at the latest.
    // With 90 old bytes, a record of 30 and a limit of 100, a second run starting at 40 leaves 50
    // + 30.
    while (old.size() - start + record.size() > limit) {
        const size_t next = old.find("\n== ", start);
        if (next == std::string::npos) {
            start = old.size();
            break;
        }
        start = next + 1;
    }
    return old.substr(start) + record;
}
