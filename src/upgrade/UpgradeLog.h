// The upgrade log: each run of the upgrade procedure appends its status lines, with a
// timestamp, the release, the servers asked and each step's error text, to a file a user can
// send when an update failed. Nothing secret goes in: no proxy credentials, and no user name
// or password written into a server's address.
//
// Main thread; writes the disk when a run ends, into a file readable by its owner only and
// never through a link planted at its path. The file stays under 1 MiB: the oldest runs are
// dropped first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TUpgradeLog {
  public:
    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    // `path`: the log file; `heading`: what every run's record starts with after its time
    // (application, versions, update server).
    TUpgradeLog(std::string path, std::string heading)
        : Path(std::move(path)), Heading(std::move(heading)) {}

    // Where the log is, for the status line that sends the user to it.
    const std::string& FilePath() const { return Path; }

    void BeginRun();
    // A detail of the run: a server asked, a step's error text.
    void Note(const std::string& text);
    // Writes the run's record; a log that cannot be written is passed over, since the upgrade
    // must not fail for it.
    void EndRun(const std::vector<std::string>& statusLines);

  private:
    const std::string Path;
    const std::string Heading;
    std::string Started;
    std::vector<std::string> Notes;
};

// Appends a record of one note made outside an upgrade (the recovery at start, a release
// check whose answer was refused) to the log at `path`.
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
