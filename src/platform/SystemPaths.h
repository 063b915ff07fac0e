// Paths the system names: the running executable and the folder for temporary files.
#pragma once

#include <string>

// Full path of the running executable as it was at the first call, even when the file has
// been replaced since; empty when the system cannot tell. Thread-safe.
std::string ExecutablePath();

// Folder for temporary files, ending in "/": $TMPDIR when set, else /tmp.
std::string TemporaryFolder();
