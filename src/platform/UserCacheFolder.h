// The user's own folder for data that can be made again, such as a download kept for another
// process of the same user to take over.
#pragma once

#include <string>

// Ends in "/": $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache/ (on Windows
// %LOCALAPPDATA%), else the temporary folder. It may not exist yet.
std::string UserCacheFolder();
