// The private staging folder inside ExeDir that receives release files before they are
// checked and installed. Everything that reads or writes staged files gets their paths here.
//
// Main thread; touches the disk, no network.
#pragma once

#include <optional>
#include <string>

inline constexpr const char* kStagingFolderName = ".renew-warden-staging/";

// ExeDir + ".renew-warden-staging/". `exeDir` ends in "/".
std::string StagingFolder(const std::string& exeDir);

// Creates the staging folder with mode 0700, or empties it when it exists (whatever stood
// under its name, a link included, is removed first). False when it cannot be made, or when
// it holds the journal of an unfinished installation, which stays.
bool PrepareStagingFolder(const std::string& exeDir);

// Removes the staging folder and everything in it; nothing when it does not exist or holds
// the journal of an unfinished installation (its set-aside copies may be the only ones).
void RemoveStagingFolder(const std::string& exeDir);

// Where a file named by the server is staged: the staging folder + the name, which keeps
// its relative path ("\" and "/" both separate). None when the name is empty, absolute,
// holds a drive or stream (":"), an empty or ".." segment, or names a folder.
std::optional<std::string> StagedPath(const std::string& exeDir, const std::string& name);
