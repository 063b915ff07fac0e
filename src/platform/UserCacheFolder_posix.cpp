/*
 * Takes the folder from the environment at each call; an unset, empty or relative variable counts
 * as absent, and the chosen folder is neither created nor checked.
 */
#include "platform/UserCacheFolder.h"

#include <cstdlib>

#include "platform/SystemPaths.h"

std::string UserCacheFolder() {
    const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
    std::string folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); absolute(cache))
        folder = cache;
    else if (const char* home = std::getenv("HOME"); absolute(home))
        folder = std::string(home) + "/.cache";
    else
        return TemporaryFolder();
    if (folder.back() != '/') folder += '/';
    return folder;
}
