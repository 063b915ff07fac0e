/*
 * Splits the executable's path at its last "/" and forwards temporary-folder and deletion requests
 * to the platform layer.
 */
#include "core/Folders.h"

#include "platform/SystemPaths.h"
#include "platform/Trash.h"

std::string ExeFileName() {
    const std::string path = ExecutablePath();
    // Without a "/", npos + 1 wraps to 0 and the whole path is returned.
    return path.substr(path.find_last_of('/') + 1);
}

std::string ExeFolder() {
    const std::string path = ExecutablePath();
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string TempFolder() { return TemporaryFolder(); }

bool DeleteFolder(const std::string& path) { return MoveToTrashOrDelete(path); }
