// Paths the system names: the running executable, the folder for temporary files and the
// user's own folder for what the program keeps between runs.
#pragma once

#include <string>

// Full path of the running executable as it was at the first call, even when the file has
// been replaced since; empty when the system cannot tell. Thread-safe.
std::string ExecutablePath();

// Folder for temporary files, ending in "/": $TMPDIR when set, else /tmp.
std::string TemporaryFolder();

// The current user's folder for the program's state, ending in "/": on Linux
// $XDG_STATE_HOME/renew-warden/ when that is an absolute path, else
// ~/.local/state/renew-warden/; on Windows %LOCALAPPDATA%/Renew_Warden/. It may not exist yet.
// Empty when the system names no such folder (no home).
std::string UserStateFolder();
