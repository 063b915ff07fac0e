// The upgrade log: each run of the upgrade procedure appends its status lines, with a
// timestamp, the release, the servers asked and each step's error text, to a file a user can
// send when an update failed. Nothing secret goes in: no proxy credentials, and no user name
// or password written into a server's address.
//
// Main thread; writes the disk when a run ends, into a file readable by its owner only and
// never through a link planted at its path. The file stays under 1 MiB: the oldest runs are
// dropped first. The file itself is kept by core/UpgradeLogFile.h, which the start-up uses
// too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/UpgradeLogFile.h"

class TUpgradeLog {
  public:
    static constexpr std::size_t kMaxBytes = kMaxUpgradeLogBytes;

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
