/*
 * Collects a run's notes in memory and appends them with the status lines as one record; BeginRun
 * must come first, or earlier notes would be repeated.
 */
#include "upgrade/UpgradeLog.h"

void TUpgradeLog::BeginRun() {
    Started = LogTimestamp();
    Notes.clear();
}

void TUpgradeLog::Note(const std::string& text) { Notes.push_back(OneLogLine(text)); }

void TUpgradeLog::EndRun(const std::vector<std::string>& statusLines) {
    std::string record = "== " + Started + "  " + OneLogLine(Heading) + "\n";
    for (const std::string& line : statusLines) record += "   " + line + "\n";
    for (const std::string& note : Notes) record += "   - " + note + "\n";
    AppendLogRecord(Path, record);
}
