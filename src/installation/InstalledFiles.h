// What an installed release brought, and the staged tree of the next one made ready for its
// move in: the user's files are installed only where they are missing (a differing release
// copy goes beside them as NAME.new), the files the last release brought and the new one no
// longer holds are set aside, with the folders that leaves empty, and the new list is written
// into the tree, so the transaction installs it, or rolls it back, with the release.
//
// Contract: blocks on the disk; main thread, inside the upgrade's transaction. Changes the
// installation only through the transaction.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/StepOutcome.h"
#include "installation/InstallTransaction.h"
#include "installation/ReleasePathRules.h"

// The list of the files the installed release brought, beside the upgrade lock.
inline constexpr const char* kInstalledListName = ".renew-warden-files";

struct StagedTreePlace {
    std::string ExeDir;  // the installation folder, ending in "/"
    KeptFiles Kept;
    UpdaterFiles Own;
};

// The list file's text for these files (relative, "/" separated): a first line naming the
// format, then one path per line. Paths holding a line break are left out, so they are never
// removed by a later release.
std::string InstalledListText(const std::set<std::string>& files);
// The paths a list's text names; none for a text that is not such a list.
std::vector<std::string> ParseInstalledList(const std::string& text);

// Every file (and link) below the staged root, relative and "/" separated.
std::set<std::string> StagedFiles(const std::string& stagedRoot);

// Makes the tree at `stagedRoot` (ending in "/") ready to move into the installation, as the
// header says; the folders emptied by `removedBefore` (paths the caller set aside already,
// such as a delta's deletions) go too. `notes` receives a line for the log for each user's
// file kept and each file removed. Failed, naming the path, when a file cannot be set aside
// or the list written; the caller then rolls the transaction back.
StepOutcome PrepareStagedTree(const std::string& stagedRoot, const StagedTreePlace& place,
                              TInstallTransaction& transaction, std::vector<std::string>& notes,
                              const std::vector<std::string>& removedBefore = {});
