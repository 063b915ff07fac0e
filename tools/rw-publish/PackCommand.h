// `rw-publish pack`: packs and signs a release and publishes it into a static site, all or
// nothing: everything is prepared in a hidden folder inside the site and renamed into place,
// request 1 (which announces the version) last. Blocking, calling thread; may ask for the
// secret key's password on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outcome.h"

namespace rw::publish {

struct PackRequest {
    std::string AppName;
    std::string Version;
    std::string Date;
    std::string NotesFile;  // ".rtf" or ".txt"
    std::string SecretKeyFile;
    std::vector<std::string> SavePaths;
    int SaveKeep = 3;  // backups the updater keeps in the installation
    // The user's files once installed, never overwritten; they travel whole in deltas.
    std::vector<std::string> KeepMasks;
    std::vector<std::string> FilesToDelete;
    std::vector<std::string> FoldersToDelete;
    bool CheckShortcuts = false;
    bool ReplaceUpdater = false;
    int DownloadRetries = 3;
    std::uint64_t SplitMegabytes = 0;
    std::vector<std::string> DownloadServers;  // one or two
    std::string UpdatePath = "/update.php";
    std::string SourceFolder;
    std::string SiteFolder;
    bool Force = false;  // replace an existing version, publish a version that is not newer
    // Public keys (files or lines) the installations trust once they have this release: a
    // key rotation. Empty: they keep the keys they have.
    std::vector<std::string> TrustedKeys;
    // Sign with a key the site's current release neither was signed with nor handed on.
    bool NewKey = false;
    // The share of installations (percent) offered the release; `rollout` widens it later.
    int RolloutPercent = 100;
    std::string Channel = "stable";
};

// On success, returns what was published, for the publisher to read. Says on standard
// error what it is doing while it packs and makes deltas. A stop (Ctrl+C) removes what it
// prepared and ends the program.
Result<std::string> Pack(const PackRequest& request);

}  // namespace rw::publish
